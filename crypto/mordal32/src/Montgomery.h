#pragma once
// Modular exponentiation for odd moduli in Montgomery form, the fast path of MpiModExp.

#include "Mpi.h"

namespace mordal
{
// r = base^exponent mod m for an odd m of at most 40 limbs; false otherwise (r untouched).
bool MontgomeryModExp(Mpi& r, const Mpi& base, const Mpi& exponent, const Mpi& m) noexcept;
} // namespace mordal
