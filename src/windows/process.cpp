#include "process.h"

namespace netid {

bool prepareProcess()
{
    return true;
}

} // namespace netid
