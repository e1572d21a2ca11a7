// Defaults of the record operations: sendable, known, unfiltered, no key, no order, no direct data-log text.

#include "Containers/Data.h"

#include "foundation/Utils/Filter.h"

namespace TS
{
void CData::ToDataLogFor(uint32_t /*reader*/, std::string& text) const
{
    ToDataLog(text);
}

char* CData::WriteDataLogFor(uint32_t /*reader*/, char* /*out*/) const
{
    return nullptr;
}

DataLogCopyWriter CData::CopyDataLogFor(uint32_t /*reader*/, std::byte* /*out*/, std::size_t& /*size*/) const
{
    return nullptr;
}

bool CData::IsSendable(uint32_t /*reader*/, void* /*registryContext*/, const std::string& /*portalName*/)
{
    return true;
}

void CData::MarkSent(uint32_t /*reader*/) {}

void CData::OnFilled(uint32_t /*reader*/, uint16_t /*packType*/) {}

bool CData::PushToPack(uint32_t /*reader*/, sSecDescPack* /*pack*/)
{
    return true;
}

void CData::PrepareResend() {}

bool CData::IsKnownTo(uint32_t /*reader*/) const
{
    return true;
}

std::string CData::GetKey() const
{
    return {};
}

bool CData::IsFilteredOut(const Library::Utils::CFilter<std::string>& /*filter*/) const
{
    return false;
}

bool CData::IsExcludedBy(const Library::Utils::CFilter<std::string>& filter) const
{
    const std::string key = GetKey();
    return key.empty() ? IsFilteredOut(filter) : filter.Rejects(key);
}

std::size_t CData::PassBytes() const
{
    return DefaultPassBytes;
}

bool CData::GetOrderOutInfo(uint64_t& /*value*/, uint8_t& /*flag*/) const
{
    return false;
}
} // namespace TS
