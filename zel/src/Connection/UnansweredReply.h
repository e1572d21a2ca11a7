#pragma once
// The reply the library sends itself for a completed transaction that got no answer from the caller:
// a reply never leaves with status 0, no texts and no time, which no server can use.

#include "zel/Transactions.h"

#pragma GCC visibility push(hidden)

// Why a transaction got no answer.
enum class Unanswered
{
    UNSUPPORTED_HEADER, // its header is of a kind the callbacks cannot take (57, 58): 'u'
    INVALID_FORMAT,     // no header came, or the transaction was dropped at a limit: 'f'
    NOT_PROCESSED,      // no callback took it, or the callback failed or left no status: 'f'
};

// A reply that holds no status gets the status of the reason, and, where the callback left them unset,
// the English and Russian texts of the reason (windows-1251), the time now, and error source 4 (the
// gateway). A reply with a status is left as it is.
void CompleteUnanswered(sUnifiedTransReply& reply, Unanswered why);

// Frees the reply's orders and clears it.
void ClearReply(sUnifiedTransReply& reply);

#pragma GCC visibility pop
