/*
 * Collects the members of one JSON object in a string and appends the finished line to a log file.
 * The value methods first call addKey, which sets the comma and the quoted key, then add the value
 * and return the object so that calls chain. Nothing reaches the file until write, which adds the
 * braces and the newline. Wide strings from Win32 go through utf8 first.
 */
#include "json_log.h"

#include <cstdio>

namespace velmo::stand_in {

namespace {

std::string quoted(const std::string &value)
{
    std::string out = "\"";
    for (const char c : value) {
        // Where char is signed, bytes of a UTF-8 sequence are negative and would pass the < 0x20
        // test below; as unsigned they are 0x80 and up.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", byte);
            out += escaped;
        } else {
            out += c; // UTF-8 passes through as it is
        }
    }
    return out + "\"";
}

} // namespace

std::string utf8(const std::wstring &text)
{
    // WideCharToMultiByte treats a length of 0 as an error.
    if (text.empty())
        return {};
    // The first call only measures. With the length passed explicitly no terminator is counted, so
    // the string gets exactly the converted bytes.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

void JsonLine::addKey(const char *key)
{
    // The first member gets no comma in front.
    if (!m_fields.empty())
        m_fields += ',';
    m_fields += quoted(key) + ':';
}

JsonLine &JsonLine::text(const char *key, const std::string &utf8Value)
{
    addKey(key);
    m_fields += quoted(utf8Value);
    return *this;
}

JsonLine &JsonLine::number(const char *key, long long value)
{
    addKey(key);
    m_fields += std::to_string(value);
    return *this;
}

JsonLine &JsonLine::flag(const char *key, bool value)
{
    addKey(key);
    m_fields += value ? "true" : "false";
    return *this;
}

JsonLine &JsonLine::texts(const char *key, const std::vector<std::string> &values)
{
    addKey(key);
    m_fields += '[';
    for (size_t i = 0; i < values.size(); ++i)
        m_fields += (i ? "," : "") + quoted(values[i]);
    m_fields += ']';
    return *this;
}

JsonLine &JsonLine::rect(const char *key, const RECT &value)
{
    addKey(key);
    // A RECT's right and bottom lie just outside it, so the plain difference is the size: left 10
    // and right 1290 give 1280.
    m_fields += "{\"x\":" + std::to_string(value.left) + ",\"y\":" + std::to_string(value.top) + ",\"width\":"
        + std::to_string(value.right - value.left) + ",\"height\":" + std::to_string(value.bottom - value.top) + "}";
    return *this;
}

void JsonLine::write() const
{
    wchar_t path[MAX_PATH * 4];
    // Returns 0 when the variable is unset, and the size needed when the buffer is too small; both
    // end without a log line.
    const DWORD length = GetEnvironmentVariableW(L"VELMO_STAND_IN_LOG", path, MAX_PATH * 4);
    if (length == 0 || length >= MAX_PATH * 4)
        return;
    // With append access alone, each write lands at the current end of the file, and the sharing
    // flags let other modules hold it open too.
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    // Built whole so that a single WriteFile carries the entire line.
    const std::string line = "{" + m_fields + "}\n";
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

} // namespace velmo::stand_in
