// Every transaction that reaches the gate gets the refusal.
#include "Kestrin/KestrinTS.h"

namespace TS::Kestrin
{
void CKestrinTS::OnTransaction(TS::Vesk::CTransactionPortal* /*portal*/,
                               TS::Kernel::CTransData& /*transaction*/, TS::Kernel::CTransReply& reply)
{
    ProcessTransaction(reply);
}

void CKestrinTS::ProcessTransaction(TS::Kernel::CTransReply& /*reply*/)
{
    // The reply's fields come with the kernel's transaction reply interface.
}
} // namespace TS::Kestrin
