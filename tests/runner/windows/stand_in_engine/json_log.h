// One JSON object per line, appended to the file named by VELMO_STAND_IN_LOG (nothing is written
// without it). The stand-in engine and its plug-ins share the file, so the order of their lines
// is the order of the calls.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace velmo::stand_in {

std::string utf8(const std::wstring &text);

class JsonLine {
public:
    JsonLine &text(const char *key, const std::string &utf8Value);
    JsonLine &number(const char *key, long long value);
    JsonLine &flag(const char *key, bool value);
    JsonLine &texts(const char *key, const std::vector<std::string> &values);
    // {"x", "y", "width", "height"}
    JsonLine &rect(const char *key, const RECT &value);
    void write() const;

private:
    void addKey(const char *key);

    std::string m_fields;
};

} // namespace velmo::stand_in
