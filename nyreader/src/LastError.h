#pragma once

// The reader's text of its most recent failure, which a success never clears.

#include <string>

namespace nyreader
{
// Replaces the last-error text.
void SetLastError(const std::string& text);
// The last-error text (empty before any failure).
const std::string& LastError();
} // namespace nyreader
