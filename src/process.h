// What the process needs before anything else runs.
#pragma once

namespace netid {

// Unix: standard input, output and error are open (on /dev/null where the
// caller closed them, as `netid 2>&-` and some job schedulers start it),
// so that neither the report nor a descriptor of Qt's takes their numbers
// and netid's message is never written into the report; and a file-size
// limit (ulimit -f) makes a write fail with EFBIG rather than kill netid
// with SIGXFSZ in the middle of a line. Returns false when a closed
// descriptor cannot be opened on /dev/null, saying why on stderr where
// stderr is open: netid must not go on then.
// Windows: nothing to do; a GUI-subsystem program has no descriptors
// that a file could take.
bool prepareProcess();

} // namespace netid
