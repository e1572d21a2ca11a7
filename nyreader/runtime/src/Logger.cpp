/*
 * Writes log messages to a file from a worker thread, so that callers only have to queue them.
 * SubmitLogMessage takes over a message, stamps it if the scheme has a header and pushes it; Run
 * takes messages in order, and WriteMessage builds each line in m_line from the pieces that
 * CLogScheme holds for the level. m_queueMutex guards the queue, and m_writeMutex guards the line
 * and the record of failed writes; where both are needed, m_writeMutex is taken first. Write
 * failures are noted under that lock and reported after it is released. Stopping writes what is
 * still queued before the file is closed.
 */
#include "runtime/Logger.h"

#include "runtime/Errors.h"
#include "runtime/EventRegistry.h"
#include "runtime/Log.h"
#include "runtime/Path.h"

#include "platform/Clock.h"
#include "platform/SystemText.h"
#include "platform/ThreadIdentity.h"
#include "platform/ThreadName.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <system_error>

namespace
{
// Every level starts with Low, Normal and High switched on.
constexpr uint32_t AllSeverities = 14;

// Gives each severity its own bit, and AllSeverities is their sum, 2 + 4 + 8 = 14. Any other
// severity gives 0, which no mask lets through in WriteMessage.
uint32_t SeverityBit(uint32_t severity)
{
    switch (static_cast<SyslogSeverity>(severity))
    {
    case SyslogSeverity::Low:
        return 2;
    case SyslogSeverity::Normal:
        return 4;
    case SyslogSeverity::High:
        return 8;
    default:
        return 0;
    }
}

std::vector<MsgPiece> PiecesOf(LogSchemeType scheme)
{
    switch (scheme)
    {
    case Stamped:
        // Each piece is a text followed by the parameter of that number, so the parameters a, b
        // and c come out as "<ab c".
        return {{"<", 1}, {"", 2}, {" ", 3}};
    case Plain:
        return {{"", 1}};
    default:
        std::cerr << "Unknown log scheme type." << std::endl;
        return {};
    }
}

void Describe(CMsgDiagElem& element, SyslogLevel level, SyslogSeverity severity, uint32_t code,
              const char* name, const std::vector<MsgPiece>* pieces)
{
    element.level = static_cast<uint32_t>(level);
    element.severity = static_cast<uint32_t>(severity);
    element.code = code;
    element.shortName = name;
    if (pieces != nullptr)
        element.pieces = *pieces;
    // Counts one parameter for each piece. WriteMessage drops a message whose own count differs,
    // so a piece without a parameter would need another way of counting.
    element.paramCount = static_cast<uint16_t>(element.pieces.size());
}

// The local date and time packed as the record holds them.
void Stamp(LogMessage& message)
{
    const Platform::WallTime now = Platform::WallClockNow();
    std::tm local{};
    if (!Platform::ToLocalTime(now.seconds, local))
        return;
    const auto ms = static_cast<uint32_t>(now.nanoseconds / 1000000);
    // The day takes bits 0 to 7, the month 8 to 15, the year 16 to 27 and the weekday the bits
    // from 28. Tuesday 5 March 2024 becomes 0x27E80305. WriteMessage unpacks the same layout, so
    // the two must change together.
    message.date = static_cast<uint32_t>(local.tm_mday) | static_cast<uint32_t>(local.tm_mon + 1) << 8 |
                   (static_cast<uint32_t>(local.tm_year + 1900) & 0xFFFu) << 16 |
                   static_cast<uint32_t>(local.tm_wday) << 28;
    // Milliseconds take 10 bits, seconds the next 6, and minutes and hours 8 each.
    message.time = ms | static_cast<uint32_t>(local.tm_sec) << 10 |
                   static_cast<uint32_t>(local.tm_min) << 16 | static_cast<uint32_t>(local.tm_hour) << 24;
}
} // namespace

LogParam::~LogParam()
{
    // For scalars and inline text this is a null pointer, which delete[] ignores.
    delete[] HeapCopy();
}

char* LogParam::HeapCopy() const
{
    if (type != static_cast<uint8_t>(SyslogParamType::String))
        return nullptr;
    // A string lies on the heap when the eight bytes at 16 are zero and those at 24 hold its
    // address. Inline text longer than 16 characters makes the first group non-zero, and shorter
    // text leaves both zero, which gives null. This relies on value being all zero before
    // SetString.
    uint64_t middle = 0;
    std::memcpy(&middle, value + 16, sizeof middle);
    char* address = nullptr;
    std::memcpy(&address, value + 24, sizeof address);
    return middle == 0 ? address : nullptr;
}

void LogParam::SetString(const char* text)
{
    type = static_cast<uint8_t>(SyslogParamType::String);
    const std::size_t length = std::strlen(text);
    if (length <= InlineLimit)
    {
        // The terminator is not copied; the zero bytes already in value end the text.
        std::memcpy(value, text, length);
        return;
    }
    // The parameter owns this copy. Only the address is stored, and the bytes at 16 stay zero to
    // mark it.
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    std::memcpy(value + 24, &copy, sizeof copy);
}

void LogParam::SetScalar(SyslogParamType kind, const void* bytes, std::size_t size)
{
    type = static_cast<uint8_t>(kind);
    std::memcpy(value, bytes, size < sizeof value ? size : sizeof value);
}

const char* LogParam::Text() const
{
    const char* heap = HeapCopy();
    return heap != nullptr ? heap : reinterpret_cast<const char*>(value);
}

LogMessage::LogMessage(SyslogLevel level, uint32_t code)
    : id(static_cast<uint32_t>(level) << 24 | (code & 0xFFFFFFu))
{
}

LogMessage::~LogMessage()
{
    for (LogParamNode* node = overflow; node != nullptr;)
    {
        LogParamNode* next = node->next;
        delete node;
        node = next;
    }
}

LogParam& LogMessage::NextSlot()
{
    // The first two parameters sit in the message itself, and later ones go into a linked list
    // that the message owns.
    if (inlineCount < 2)
        return params[inlineCount++];
    auto* node = new LogParamNode;
    AddOverflowParam(node);
    return node->param;
}

void LogMessage::AddString(const char* text)
{
    // Null text takes no slot, so the message may end up with fewer parameters than its descriptor
    // asks for and not be written.
    if (text != nullptr)
        NextSlot().SetString(text);
}

void LogMessage::AddScalar(SyslogParamType kind, const void* bytes, std::size_t size)
{
    NextSlot().SetScalar(kind, bytes, size);
}

// Takes ownership of the node, which the destructor deletes.
bool LogMessage::AddOverflowParam(LogParamNode* node)
{
    if (node == nullptr)
        return false;
    // Pointing at the link instead of the node lets an empty list be handled like any other.
    LogParamNode** tail = &overflow;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = node;
    ++overflowCount;
    return true;
}

const LogParam* LogMessage::Param(unsigned n) const
{
    // Parameters are numbered from 1; number 3 is the first node of the list, and number 4 is one
    // step further.
    if (n == 0)
        return nullptr;
    if (n <= 2)
        return n <= inlineCount ? &params[n - 1] : nullptr;
    const LogParamNode* node = overflow;
    for (unsigned i = 3; node != nullptr && i < n; ++i)
        node = node->next;
    return node != nullptr ? &node->param : nullptr;
}

CLogScheme::CLogScheme(const std::vector<MsgPiece>& pieces)
{
    Describe(error, SyslogLevel::Error, SyslogSeverity::High, 1, "General", &pieces);
    Describe(info, SyslogLevel::Info, SyslogSeverity::Normal, 1, "General", &pieces);
    Describe(warning, SyslogLevel::Warning, SyslogSeverity::High, 1, "General", &pieces);
    Describe(debug, SyslogLevel::Debug, SyslogSeverity::Undefined, 0, "", nullptr);
}

const CMsgDiagElem* CLogScheme::For(SyslogLevel level) const
{
    switch (level)
    {
    case SyslogLevel::Error:
        return &error;
    case SyslogLevel::Info:
        return &info;
    case SyslogLevel::Warning:
        return &warning;
    case SyslogLevel::Debug:
        return &debug;
    default:
        return nullptr;
    }
}

CLogger::CLogger(std::string name, LogSchemeType scheme) : m_path(std::move(name)), m_scheme(scheme)
{
    if (!Init())
        throw std::runtime_error("Failed to init logger.");
}

bool CLogger::Init()
{
    char full[260];
    if (libv::GetFullPath(full, m_path.c_str()) == 0)
        m_path = full;
    if (m_file.Open(m_path, Platform::FileAccess::Append, Platform::FileCreation::CreateOrOpen) != 0)
        return false;
    // The errors file belongs to the calling thread, so it is kept here for Run to install in the
    // worker.
    m_errorsFile = libv::Events<libv::ErrorsTlsPtr>::ThreadFile();
    for (uint32_t& mask : m_masks)
        mask = AllSeverities;
    m_descriptors = std::make_unique<CLogScheme>(PiecesOf(m_scheme));
    // Set before the thread starts, because Run would otherwise find it false and end at once.
    m_running = true;
    try
    {
        m_worker = std::thread(&CLogger::Run, this);
        // Named apart from the thread that made the logger, whose name it would inherit.
        Platform::SetThreadName(static_cast<unsigned long>(m_worker.native_handle()), "SYSLOG");
    }
    catch (const std::system_error&)
    {
        // The exception leaves the constructor, so the destructor will not run and the state is
        // put back here.
        m_running = false;
        m_file.Close();
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return true;
}

CLogger::~CLogger()
{
    // The worker must have ended before Close, which clears the queue without a lock.
    Stop();
    Close();
}

void CLogger::Stop()
{
    if (m_running)
    {
        {
            // Changing the flag under the queue lock keeps the worker from missing the wake-up
            // between its check and its wait.
            const std::lock_guard<std::mutex> lock(m_queueMutex);
            m_running = false;
        }
        m_wake.notify_one();
    }
    // Returns only when the worker has written the rest of the queue; a second call finds nothing
    // to join.
    if (m_worker.joinable())
        m_worker.join();
}

uint32_t CLogger::MaskOf(SyslogLevel level) const
{
    switch (level)
    {
    case SyslogLevel::Info:
        return m_masks[0];
    case SyslogLevel::Error:
        return m_masks[1];
    case SyslogLevel::Warning:
        return m_masks[2];
    case SyslogLevel::Debug:
        return m_masks[3];
    default:
        return 0;
    }
}

void CLogger::Push(std::unique_ptr<LogMessage> message)
{
    if (MaskOf(message->Level()) == 0)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_queueMutex);
        // A message that arrives after Stop is dropped and freed.
        if (!m_running)
            return;
        m_queue.push_back(std::move(message));
    }
    m_wake.notify_one();
}

void CLogger::Run()
{
    libv::SetThreadTranslator(seh_translator);
    util_set_mark("SYSLOG");
    libv::Events<libv::ErrorsTlsPtr>::ThreadFile() = m_errorsFile;
    while (m_running)
    {
        {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            m_wake.wait(lock, [this] { return !m_queue.empty() || !m_running; });
            if (!m_running)
                break;
        }
        {
            // The write lock is held from taking the message until it is written, so a draining
            // thread never writes a later message before this one.
            const std::lock_guard<std::mutex> writing(m_writeMutex);
            std::unique_ptr<LogMessage> message;
            {
                const std::lock_guard<std::mutex> lock(m_queueMutex);
                // Drain in another thread may have emptied the queue since the wait ended.
                if (m_queue.empty())
                    continue;
                message = std::move(m_queue.front());
                m_queue.pop_front();
            }
            WriteMessage(*message);
        }
        // Called outside the block above because it locks m_writeMutex itself.
        ReportTrouble();
    }
    Drain();
    libv::Events<libv::ErrorsTlsPtr>::ThreadFile().reset();
}

void CLogger::Drain()
{
    {
        const std::lock_guard<std::mutex> writing(m_writeMutex);
        for (;;)
        {
            std::unique_ptr<LogMessage> message;
            {
                // The queue is locked only while a message is taken out, so Push does not wait for
                // the file.
                const std::lock_guard<std::mutex> lock(m_queueMutex);
                if (m_queue.empty())
                    break;
                message = std::move(m_queue.front());
                m_queue.pop_front();
            }
            WriteMessage(*message);
        }
    }
    ReportTrouble();
}

void CLogger::WriteParam(const LogParam& param)
{
    std::string& out = m_line;
    const unsigned char* v = param.value;
    auto as = [v](auto zero)
    {
        decltype(zero) x;
        std::memcpy(&x, v, sizeof x);
        return x;
    };
    auto number = [&out](auto value)
    {
        // Enough for the longest 64-bit value, which has 20 characters with its sign.
        char text[24];
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        out.append(text, end);
    };
    switch (static_cast<SyslogParamType>(param.type))
    {
    case SyslogParamType::Char:
    case SyslogParamType::UInt8:
        // Written as a character, not a number: 65 comes out as "A".
        out.push_back(static_cast<char>(v[0]));
        break;
    case SyslogParamType::String:
        out += param.Text();
        break;
    case SyslogParamType::Double:
    {
        // Fixed notation with six decimals, the digits "%f" gives in the C locale, whatever locale the
        // host program set (printf would follow its LC_NUMERIC and write "1,500000").
        char text[400];
        // The largest double has 309 digits before the point, so with sign, point and decimals it
        // needs 317 characters.
        const auto written = std::to_chars(text, text + sizeof text, as(0.0), std::chars_format::fixed, 6);
        if (written.ec == std::errc())
            out.append(text, written.ptr);
        break;
    }
    case SyslogParamType::Int32:
        number(as(int32_t{}));
        break;
    case SyslogParamType::Int16:
        number(as(int16_t{}));
        break;
    case SyslogParamType::UInt32:
        number(as(uint32_t{}));
        break;
    case SyslogParamType::UInt16:
        number(as(uint16_t{}));
        break;
    case SyslogParamType::Int64:
        number(as(int64_t{}));
        break;
    case SyslogParamType::UInt64:
        number(as(uint64_t{}));
        break;
    case SyslogParamType::Bool:
        out += v[0] != 0 ? "Y" : "N";
        break;
    default:
        std::cerr << "Syslog parameter of unknown type." << std::endl;
        break;
    }
}

void CLogger::WriteMessage(const LogMessage& message)
{
    const CMsgDiagElem* descriptor = m_descriptors->For(message.Level());
    if (descriptor == nullptr || !m_file.IsOpen())
        return;
    const uint32_t mask = MaskOf(message.Level());
    // A level passes only if its mask contains the descriptor's severity: High is 8, and 14 & 8 is
    // not 0.
    if (mask == 0 || (mask & SeverityBit(descriptor->severity)) == 0 ||
        message.inlineCount + message.overflowCount != descriptor->paramCount)
        return;
    m_line.clear();
    // A line torn by a failed write is ended before the next one.
    if (m_torn)
        m_line += '\n';
    if (m_scheme != Plain)
    {
        char header[64];
        // The line break comes first, so a stamped message starts a new line instead of ending its
        // own.
        std::snprintf(header, sizeof header, "\n%02u.%02u.%4u %02u:%02u:%02u.%03u ", message.date & 0xFF,
                      message.date >> 8 & 0xFF, message.date >> 16 & 0xFFF, message.time >> 24,
                      message.time >> 16 & 0xFF, message.time >> 10 & 0x3F, message.time & 0x3FF);
        m_line += header;
    }
    for (const MsgPiece& piece : descriptor->pieces)
    {
        m_line += piece.text;
        if (piece.param == 0)
            continue;
        const LogParam* param = message.Param(piece.param);
        if (param == nullptr)
            std::cerr << "Syslog parameter of unknown type." << std::endl;
        else
            WriteParam(*param);
    }
    WriteLine();
}

void CLogger::WriteLine()
{
    int failure = 0;
    const std::size_t written = m_file.Write(m_line.data(), m_line.size(), &failure);
    if (failure == 0)
    {
        m_torn = false;
        if (m_failing)
        {
            m_failing = false;
            // If 5 messages were lost before this run of failures and the total is now 8, this
            // reports 3.
            m_troubleReport = "Writing to file " + m_path + " works again; " +
                              std::to_string(m_lost.load() - m_lostBefore) + " messages were lost.";
        }
        return;
    }
    const uint64_t before = m_lost.fetch_add(1);
    // If nothing was written, the end of the file is unchanged, and so is m_torn.
    if (written > 0)
        m_torn = m_line[written - 1] != '\n';
    // Later failures in the same run are counted but not reported again.
    if (m_failing)
        return;
    // A new run of failures: its report at the end counts its own messages.
    m_lostBefore = before;
    m_failing = true;
    m_troubleReport = "Failed to write to file " + m_path + ". " + Platform::SystemErrorText(failure) +
                      ". Messages are lost until it can be written again.";
}

void CLogger::ReportTrouble()
{
    std::string report;
    {
        const std::lock_guard<std::mutex> writing(m_writeMutex);
        // Swapping the text out gives each report once and lets error() run without the write
        // lock.
        report.swap(m_troubleReport);
    }
    if (report.empty())
        return;
    std::fprintf(stderr, "%s\n", report.c_str());
    error("%s", report.c_str());
}

void CLogger::Close()
{
    m_file.Close();
    m_queue.clear();
    m_queue.shrink_to_fit();
}

void SubmitLogMessage(LogMessage* message, CLogger& logger)
{
    // The message belongs to this function from here on and is freed even when Push drops it, so
    // the caller must not use it again.
    std::unique_ptr<LogMessage> owned(message);
    if (logger.Scheme() != Plain)
        Stamp(*owned);
    owned->threadId = Platform::CurrentThreadId();
    logger.Push(std::move(owned));
}
