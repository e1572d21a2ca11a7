#pragma once
// Roll-out of the default configuration: a set of files with their lines, built by a concrete set from
// the command's arguments, and the writer that creates each file unless it exists.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace TS
{
using RollOutLines = std::vector<std::string>;
using RollOutEntries = std::vector<std::string>;

class CRollOutFileSet : private std::map<std::filesystem::path, RollOutLines>
{
public:
    using FileCallback = std::function<void(const std::filesystem::path&, const RollOutLines&)>;

    // The service name is the first argument, or `defaultServiceName` without one.
    CRollOutFileSet(const std::vector<std::string>& arguments, const std::string& defaultServiceName);
    // Virtual, so a set is destroyed whole through the creator's owning pointer.
    virtual ~CRollOutFileSet() = default;

    virtual const std::string& GetDefaultServiceName() const = 0;
    virtual const std::string& GetDefaultDisplayName() const = 0;

    // Calls the callback for every file, in path order.
    void ForEachFile(const FileCallback& callback) const;
    const std::string& GetServiceName() const { return m_serviceName; }

protected:
    // "key=value", nothing trimmed or quoted.
    static std::string MakeKeyValue(const std::string& key, const std::string& value);
    // "[name]", the entries, then one empty line.
    static void AddSection(RollOutLines& lines, const std::string& name, const RollOutEntries& entries);
    // [Service] with name and displayname.
    void AddServiceSection(RollOutLines& lines) const;
    // [pt_connect_<portal>] with the server's address placeholder, port 16100 and check_tmo 150.
    static void AddPortalSection(RollOutLines& lines, const std::string& portalName);
    // [CryptoProviders], [CryptoProvidersSettings] and [inerto] for the pass-through provider.
    static void AddCryptoProviderSections(RollOutLines& lines);
    void AddFile(const std::filesystem::path& path, RollOutLines lines);

private:
    std::string m_serviceName;
};

class IRollOutFileSetCreator
{
public:
    virtual ~IRollOutFileSetCreator() = default;
    virtual std::unique_ptr<CRollOutFileSet> Create() = 0;
};

// Makes a `Set` over the argument list it refers to (not owned).
template <typename Set> class CRollOutFileSetCreator : public IRollOutFileSetCreator
{
public:
    explicit CRollOutFileSetCreator(const std::vector<std::string>& arguments) : m_arguments(&arguments) {}
    std::unique_ptr<CRollOutFileSet> Create() override { return std::make_unique<Set>(*m_arguments); }

private:
    const std::vector<std::string>* m_arguments;
};

namespace Kestrin
{
// The gateway settings file "<program base name>.ini" with the sections the gateway needs and
// placeholders in angle brackets for the site's values.
class CKestrinRollOutFileSet : public CRollOutFileSet
{
public:
    explicit CKestrinRollOutFileSet(const std::vector<std::string>& arguments);
    const std::string& GetDefaultServiceName() const override;
    const std::string& GetDefaultDisplayName() const override;

private:
    RollOutLines Build() const;
};
} // namespace Kestrin

namespace Kernel
{
// Writes the file (resolved against the program's folder) unless it exists, reporting on standard
// output: "Existing file '<path>' will be left.", or "Writing file '<path>'..." then "ok." or
// "FAILED: <reason>.". The file is written whole or not at all. False when it could not be written.
bool WriteRollOutFile(const std::filesystem::path& path, const RollOutLines& lines);
} // namespace Kernel
} // namespace TS
