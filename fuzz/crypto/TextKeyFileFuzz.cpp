// Text key files as anyone may write them: the ".txk" reader must answer every input with a result code
// and hand the key callback only the bytes a KEY value held, never reading past the file.

#include "KeyReaderRun.h"

namespace
{
// The stream holds exactly the bytes of the KEY value.
bool ExactValue(long length, long available)
{
    return length >= 0 && available == length;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_keys::RunKeyReader(data, size, "/nonexistent/fuzz.txk", V_PASSWORD_PUBLIC,
                            fuzz_keys::CheckedKeyIs<ExactValue>,
                            [](vKeyBase* base, const mordal::SecretBytes& text)
                            { mordal::ReadText(base, text, fuzz_keys::AnyKey()); });
    return 0;
}
