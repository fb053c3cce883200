// The empty descriptor that ends the image's delay-import table. dlltool's
// delay-import libraries put their descriptors in .text$2, which the linker
// lays out side by side; .text$3 follows them. The build points the image's
// delay-import directory at them (packaging/windows/pe-image.py).

#include <windows.h>

extern "C" const IMAGE_DELAYLOAD_DESCRIPTOR netidDelayImportsEnd
    __attribute__((section(".text$3"), aligned(4)))
    = {};
