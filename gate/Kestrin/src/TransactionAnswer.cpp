// Every transaction that reaches the gate gets the refusal: status 'u' and the texts of the kernel's
// "Transaction isn't supported" error (code 117, source 4), which is only read, never thrown.
#include "Kestrin/KestrinTS.h"

#include "Containers/TransReply.h"
#include "Vesk/TransactError.h"
#include "foundation/Utils/DateTime.h"

namespace TS::Kestrin
{
namespace
{
const TS::Exception::CExTransact& Refusal()
{
    static const TS::Exception::CExTransact refusal = TS::Exception::CExTransact::TransactionNotSupported();
    return refusal;
}
} // namespace

void CKestrinTS::ProcessTransaction(TS::Vesk::CTransactionPortal* /*portal*/,
                                    TS::Kernel::CTransData& /*transaction*/, TS::Kernel::CTransReply& reply)
{
    FillRefusal(reply);
}

void CKestrinTS::FillRefusal(TS::Kernel::CTransReply& reply)
{
    reply.status = TS::Kernel::ReplyStatus::NotSupported;
    const TS::Exception::CExTransact& refusal = Refusal();
    reply.SetText(Library::Lang::English, refusal.text.Get(Library::Lang::English));
    reply.SetText(Library::Lang::Russian, refusal.text.Get(Library::Lang::Russian));
    if (!reply.time.IsSet())
        reply.time = Library::Utils::CDateTime::Now();
}
} // namespace TS::Kestrin
