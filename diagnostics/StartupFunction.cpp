// The default start-up function, alone in its file: a program that defines
// Diagnostics::kStartupFunction itself never pulls this object file into its link.

#include "diagnostics/Diagnostics.h"

const DiagnosticsFunction Diagnostics::kStartupFunction = Diagnostics::WriteToStandardOutput;
