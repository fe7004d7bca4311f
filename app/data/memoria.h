// Giving back to the system the memory a large, passing piece of work left free. The C
// library keeps freed blocks for the next allocation; after a whole catalogue is read again
// (tens of thousands of rows built, the old ones and the reading's own copies freed) that is
// tens of megabytes the program holds and will not use, until told to return them.
#pragma once

namespace murendal::datos {

// Call after a rare, large rebuild; never on a path that runs per sale or per keystroke.
void devolverMemoriaLibre();

} // namespace murendal::datos
