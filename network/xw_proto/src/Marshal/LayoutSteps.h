#pragma once
// Building the flat program of a compiled layout from its field operations.

#include "xw_proto/LayoutProgram.h"

namespace xw_proto::layout
{

// Fills program.steps, program.fixed and program.fixedSize from program.ops. The programs of nested
// layouts must be complete. Throws std::bad_alloc when memory runs out.
void BuildSteps(Program& program);

} // namespace xw_proto::layout
