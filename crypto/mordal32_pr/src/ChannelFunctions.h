#pragma once
// The crypto library's channel and protected-message functions that the provider drives: logging users
// in and out, the handshake's system messages, and protecting and unprotecting one block. They are
// bound by name from the crypto library the provider is linked with, when the provider is first used; a
// function the library lacks stays null and its use fails with the library's internal-error result.

#include <cstdint>

#include "mordal32/Mordal32.h"

namespace mordal32_pr
{

// The library's conversation object; opaque to the provider.
struct Channel;

struct ChannelFunctions
{
    vResult (*LogMan)(Channel** channel, const char* userName, Channel* peer, const char* password) = nullptr;
    vResult (*Login)(Channel** channel, Channel* peer) = nullptr;
    vResult (*LogOut)(Channel* channel) = nullptr;
    vResult (*vChanInfo)(Channel* channel, char** userName, Channel** peer, int* sent, int* received,
                         int* numericId, void** cipherStream, vUser** user) = nullptr;
    vResult (*Protect)(Channel** senders, int senderCount, Channel** recipients, int recipientCount,
                       int flags, const void* input, uint32_t inputLength, void** output, uint32_t* capacity,
                       uint32_t* length) = nullptr;
    vResult (*Unprotect)(Channel** sender, Channel** recipient, int* flags, const void* input,
                         uint32_t inputLength, void** output, uint32_t* capacity, uint32_t* length,
                         int64_t* time, void* signature, int signatureLength, void* callback) = nullptr;
    int (*HaveSystemMessage)(Channel* recipient) = nullptr;
    vResult (*SystemMessage)(Channel* sender, Channel* recipient, void** buffer, uint32_t* capacity,
                             uint32_t* length) = nullptr;
    vReallocFunction (*SetRealloc)(vReallocFunction realloc) = nullptr;
};

// The functions in use: bound from the linked library on first use.
const ChannelFunctions& Channels();

// Replaces the functions in use (null: bind from the library again); for hosts that drive the provider
// over another implementation of the channels.
void SetChannelFunctions(const ChannelFunctions* functions);

} // namespace mordal32_pr
