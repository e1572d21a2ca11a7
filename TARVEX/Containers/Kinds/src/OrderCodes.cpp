// The order record's codes taken from other records: a security's class and security codes, a trade
// account's firm and account codes.

#include "Containers/Order.h"

#include "Containers/Security.h"
#include "Containers/TrdAcc.h"

namespace TS
{
void COrder::SetSecurity(const CSecurity& security)
{
    class_code.Assign(security.GetKey());
    sec_code.Assign(security.GetSecCode());
}

void COrder::SetTrdAcc(const CTrdAcc& trdAcc)
{
    firmid.Assign(trdAcc.GetFirmId());
    account.Assign(trdAcc.GetTrdAccId());
}
} // namespace TS
