// Where the program lets Windows look for the DLLs it loads.
#pragma once

namespace zorvak {

// Takes the program's own folder (and the current one) out of the DLL search path: from here on
// a DLL loaded by bare name comes from System32 only. The first act of start-up.
void loadDllsOnlyFromSystem32();

}  // namespace zorvak
