#pragma once
// The crypto library's channel and protected-message functions that the provider drives: logging users
// in and out, the handshake's system messages, and protecting and unprotecting one block. They are the
// linked library's own unless a host replaces them.

#include "mordal32/Mordal32.h"

namespace mordal32_pr
{

using Channel = vChannel;

struct ChannelFunctions
{
    decltype(&::LogMan) LogMan = &::LogMan;
    decltype(&::Login) Login = &::Login;
    decltype(&::LogOut) LogOut = &::LogOut;
    decltype(&::vChanInfo) vChanInfo = &::vChanInfo;
    decltype(&::Protect) Protect = &::Protect;
    decltype(&::Unprotect) Unprotect = &::Unprotect;
    decltype(&::HaveSystemMessage) HaveSystemMessage = &::HaveSystemMessage;
    decltype(&::SystemMessage) SystemMessage = &::SystemMessage;
    decltype(&::SetRealloc) SetRealloc = &::SetRealloc;
};

// The functions in use: the library's, or those a host set.
const ChannelFunctions& Channels();

// Replaces the functions in use (null: the library's again); for hosts that drive the provider over
// another implementation of the channels.
void SetChannelFunctions(const ChannelFunctions* functions);

} // namespace mordal32_pr
