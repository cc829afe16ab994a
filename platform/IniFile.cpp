/*
 * Reads and edits an INI file as a list of text lines, so lines an edit does not touch go back
 * byte for byte. Nothing is cached between calls: a lookup or change takes mutex_, loads the file
 * afresh, classifies lines with Parse and works from the section's first matching header. Changes
 * edit the line list and hand it to SaveDocument, which fills a temporary file and renames it over
 * the old one, so a reader sees either the old or the new content. Failures leave their text in
 * error_ for Error().
 */
#include "platform/IniFile.h"

#include "platform/AsciiText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// text plus eol are the exact bytes of the line, which lets SaveDocument rebuild the file by
// joining them. A "\r" that is not followed by "\n" stays in text.
struct Line {
    std::string text;
    std::string eol;  // "\n", "\r\n" or "" for a last line without one
};

struct Document {
    bool bom = false;
    std::vector<Line> lines;
};

enum class Kind { Blank, Comment, Section, Key, Other };

// Both views point into the string given to Parse, so they must not be used once that line's text
// is changed or erased.
struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;   // section or key name
    std::string_view value;  // key value, trimmed
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Only ";" starts a comment, so "#a=1" is a key named "#a". The first "=" splits the line: "a =
// b=c" gives the name "a" and the value "b=c". A line like "=5", with nothing before the "=",
// stays Other.
Parsed Parse(const std::string& text) {
    Parsed p;
    // An over-long line stays Other whatever it holds: no lookup matches it and it does not end a
    // section, yet a save still writes it back.
    if (text.size() > IniFile::kMaxLineLength) return p;
    std::string_view t = Trim(text);
    if (t.empty()) {
        p.kind = Kind::Blank;
    } else if (t.front() == ';') {
        p.kind = Kind::Comment;
    } else if (t.front() == '[') {
        // An unclosed header still opens a section, named by the rest.
        std::string_view inner = t.substr(1);
        inner = inner.substr(0, inner.find(']'));
        p.kind = Kind::Section;
        p.name = Trim(inner);
    } else if (auto eq = t.find('='); eq != std::string_view::npos) {
        std::string_view key = Trim(t.substr(0, eq));
        if (!key.empty()) {
            p.kind = Kind::Key;
            p.name = key;
            p.value = Trim(t.substr(eq + 1));
        }
    }
    return p;
}

// First header line of the section, or lines.size().
std::size_t FindSection(const Document& doc, std::string_view section) {
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        Parsed p = Parse(doc.lines[i].text);
        if (p.kind == Kind::Section && EqualsNoCase(p.name, section)) return i;
    }
    return doc.lines.size();
}

// One past the last line of the section whose header is at `header`.
std::size_t SectionEnd(const Document& doc, std::size_t header) {
    std::size_t i = header + 1;
    while (i < doc.lines.size() && Parse(doc.lines[i].text).kind != Kind::Section) ++i;
    return i;
}

// Removes one matching pair of quotes and no more. The size check keeps a lone quote from counting
// as both ends.
std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// Length in bytes of the longest prefix that holds at most `units` UTF-16
// code units, never ending inside a character.
std::size_t CutAtUnits(std::string_view s, std::size_t units) {
    std::size_t used = 0;
    std::size_t i = 0;
    // A four-byte character costs two units (a surrogate pair), any other costs one. With 3 units,
    // an "a", a two-byte letter and a four-byte emoji stop at byte 3: two units are used and the
    // emoji would make four.
    while (i < s.size()) {
        auto lead = static_cast<unsigned char>(s[i]);
        std::size_t len = 1;
        if (lead >= 0xF0 && lead < 0xF8) len = 4;
        else if (lead >= 0xE0 && lead < 0xF0) len = 3;
        else if (lead >= 0xC0 && lead < 0xE0) len = 2;
        // A malformed sequence counts byte by byte.
        std::size_t j = 1;
        while (j < len && i + j < s.size() && (static_cast<unsigned char>(s[i + j]) & 0xC0) == 0x80) ++j;
        if (j != len) len = 1;
        std::size_t cost = len == 4 ? 2 : 1;
        if (used + cost > units) break;
        used += cost;
        i += len;
    }
    return i;
}

bool HasLineBreakOrNul(std::string_view s) {
    // The length 3 is needed: without it the set would end at its own NUL and NUL bytes would go
    // unnoticed.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string Errno(const std::string& what, int code) { return what + ": " + std::strerror(code); }

}  // namespace

// File access shared by the public calls; always under mutex_.
namespace {

enum class LoadResult { Ok, Missing, Failed };

// Missing comes back with an empty doc and leaves error alone, because callers treat an absent
// file as an empty one. Only Failed sets error.
LoadResult LoadDocument(const std::string& path, Document& doc, std::string& error) {
    doc = Document{};
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return LoadResult::Missing;
        error = Errno("cannot open " + path, errno);
        return LoadResult::Failed;
    }
    struct stat st {};
    // A directory can also be opened read-only, so the type is checked on the open descriptor.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + " is not a readable file";
        ::close(fd);
        return LoadResult::Failed;
    }
    if (static_cast<std::uintmax_t>(st.st_size) > IniFile::kMaxFileSize) {
        error = path + " is larger than an INI file may be";
        ::close(fd);
        return LoadResult::Failed;
    }
    std::string data;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = Errno("cannot read " + path, errno);
            ::close(fd);
            return LoadResult::Failed;
        }
        if (n == 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
        if (data.size() > IniFile::kMaxFileSize) {  // grew while being read
            error = path + " is larger than an INI file may be";
            ::close(fd);
            return LoadResult::Failed;
        }
    }
    ::close(fd);

    std::size_t pos = 0;
    // On data shorter than three bytes the comparison just fails, so an empty file is fine here.
    if (data.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        doc.bom = true;
        pos = 3;
    }
    while (pos < data.size()) {
        std::size_t nl = data.find('\n', pos);
        Line line;
        if (nl == std::string::npos) {
            line.text = data.substr(pos);
            pos = data.size();
        } else {
            std::size_t end = nl;
            // Without end > pos, an empty line would look at the byte before its own start, which
            // for the first line lies outside data.
            if (end > pos && data[end - 1] == '\r') {
                --end;
                line.eol = "\r\n";
            } else {
                line.eol = "\n";
            }
            line.text = data.substr(pos, end - pos);
            pos = nl + 1;
        }
        doc.lines.push_back(std::move(line));
    }
    return LoadResult::Ok;
}

// write may take fewer bytes than offered, so the loop goes on from done. On failure errno is left
// for the caller to read.
bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The order matters: the data is written and synced before the rename, so the real name never
// points at half-written content. If a step up to the rename fails, the temporary file is removed
// and the old file stays as it was.
bool SaveDocument(const std::string& path, mode_t newFileMode, const Document& doc, std::string& error) {
    std::string data;
    if (doc.bom) data = "\xEF\xBB\xBF";
    for (const Line& line : doc.lines) {
        data += line.text;
        data += line.eol;
    }

    std::string folder = ".";
    std::string name = path;
    if (auto slash = path.rfind('/'); slash != std::string::npos) {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
    // The temporary file sits in the same folder because rename cannot cross file systems. For
    // "/etc/app.ini" and process 42 the first name is "/etc/.app.ini.tmp-42-0"; the root folder
    // becomes "" so that the path does not start with "//".
    std::string tempBase = (folder == "/" ? "" : folder) + "/." + name + ".tmp-" + std::to_string(::getpid()) + "-";

    // An existing file keeps its mode; a new one gets newFileMode through the umask.
    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;

    // Shared by all IniFile objects of the process, since their separate mutexes would not keep
    // two of them from picking the same name. O_EXCL covers names left by other runs: EEXIST just
    // tries the next number.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = tempBase + std::to_string(counter.fetch_add(1));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newFileMode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = Errno("cannot create a temporary file beside " + path, errno);
        return false;
    }
    bool ok = true;
    // Holds errno of the first failed step, as the later close and unlink may overwrite errno.
    int code = 0;
    // Set explicitly because the mode given to open is reduced by the umask.
    if (exists && ::fchmod(fd, st.st_mode & 07777) != 0) {
        ok = false;
        code = errno;
    }
    if (ok && !WriteAll(fd, data)) {
        ok = false;
        code = errno;
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        code = errno;
    }
    // Closed whether or not the earlier steps worked; a close error counts only if nothing failed
    // before it.
    if (::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        error = Errno("cannot write " + path, code);
        return false;
    }
    // The rename itself must reach the disk too.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: the new file is already in place, so a failure here does not change the result.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

// Added lines follow the first line end found in the file, so a "\r\n" file stays that way. An
// empty file gets "\n".
std::string DefaultEol(const Document& doc) {
    for (const Line& line : doc.lines) {
        if (!line.eol.empty()) return line.eol;
    }
    return "\n";
}

// A "]" would end the name early when the header is read back, and the section would not be found
// again.
bool ValidSection(std::string_view s) {
    return !Trim(s).empty() && !HasLineBreakOrNul(s) && s.find(']') == std::string_view::npos;
}

// Refuses keys that Parse would read back differently: "a=b" would become key "a", and a leading
// ";" or "[" would make the line a comment or a section.
bool ValidKey(std::string_view k) {
    std::string_view t = Trim(k);
    return !t.empty() && !HasLineBreakOrNul(k) && k.find('=') == std::string_view::npos && t.front() != ';' &&
           t.front() != '[';
}

}  // namespace

IniFile::IniFile(std::string path, mode_t newFileMode) : path_(std::move(path)), newFileMode_(newFileMode) {}

// Only the first section of that name is searched, and its first matching key wins. A missing
// file, a failed load and an absent key all give nullopt; only the failed load sets error_.
std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const {
    std::lock_guard lock(mutex_);
    Document doc;
    if (LoadDocument(path_, doc, error_) != LoadResult::Ok) return std::nullopt;
    section = Trim(section);
    key = Trim(key);
    std::size_t header = FindSection(doc, section);
    if (header == doc.lines.size()) return std::nullopt;
    std::size_t end = SectionEnd(doc, header);
    for (std::size_t i = header + 1; i < end; ++i) {
        Parsed p = Parse(doc.lines[i].text);
        if (p.kind == Kind::Key && EqualsNoCase(p.name, key)) return std::string(Unquote(p.value));
    }
    return std::nullopt;
}

// bufferSize counts UTF-16 units including a terminator, so 8 leaves room for 7 units of text. The
// default loses its trailing blanks but keeps leading ones, and is cut to the same length.
std::string IniFile::GetString(std::string_view section, std::string_view key, std::string_view defaultValue,
                               std::size_t bufferSize) const {
    if (bufferSize == 0) return {};
    std::optional<std::string> value = Find(section, key);
    std::string text;
    if (value) {
        text = std::move(*value);
    } else {
        while (!defaultValue.empty() && IsBlank(defaultValue.back())) defaultValue.remove_suffix(1);
        text = std::string(defaultValue);
    }
    text.resize(CutAtUnits(text, bufferSize - 1));
    return text;
}

// The default stands in only when Find gives nothing. A key that is present but empty or not
// numeric gives 0.
int IniFile::GetInt(std::string_view section, std::string_view key, int defaultValue) const {
    std::optional<std::string> value = Find(section, key);
    return value ? ParseInt(*value) : defaultValue;
}

// Replaces the key's first match in the first section of that name, or adds what is missing. Bad
// input is refused before the file is touched.
bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    std::lock_guard lock(mutex_);
    if (!ValidSection(section) || !ValidKey(key) || HasLineBreakOrNul(value)) {
        error_ = "refused: a section, key or value that the file cannot hold";
        return false;
    }
    section = Trim(section);
    key = Trim(key);
    Document doc;
    // Only Failed stops here. Going on with the empty doc of an unreadable file would replace its
    // content with the one new setting; Missing goes on and creates the file.
    if (LoadDocument(path_, doc, error_) == LoadResult::Failed) return false;
    const std::string eol = DefaultEol(doc);

    std::size_t header = FindSection(doc, section);
    if (header == doc.lines.size()) {
        if (!doc.lines.empty()) {
            // A last line without a line end needs one now, or the new header would be joined to
            // it.
            if (doc.lines.back().eol.empty()) doc.lines.back().eol = eol;
            if (Parse(doc.lines.back().text).kind != Kind::Blank) doc.lines.push_back({"", eol});
        }
        doc.lines.push_back({"[" + std::string(section) + "]", eol});
        doc.lines.push_back({std::string(key) + "=" + std::string(value), eol});
        return SaveDocument(path_, newFileMode_, doc, error_);
    }

    std::size_t end = SectionEnd(doc, header);
    // Ends up at the section's last key, or at its header if it has none, so a new key goes above
    // any blank lines or comments that close the section.
    std::size_t insertAfter = header;
    for (std::size_t i = header + 1; i < end; ++i) {
        Parsed p = Parse(doc.lines[i].text);
        if (p.kind != Kind::Key) continue;
        if (EqualsNoCase(p.name, key)) {
            // Keeps the file's spelling of the key but drops blanks around "=", so "Port = 80" is
            // rewritten as "Port=80" even when the value is the same. It must be a separate
            // string, as p.name points into the text replaced below.
            const std::string line = std::string(p.name) + "=" + std::string(value);
            // Saving replaces the file and syncs it: a line that already reads
            // so is left alone, so writing back unchanged settings costs no sync.
            if (doc.lines[i].text == line) return true;
            doc.lines[i].text = line;
            return SaveDocument(path_, newFileMode_, doc, error_);
        }
        insertAfter = i;
    }
    if (doc.lines[insertAfter].eol.empty()) doc.lines[insertAfter].eol = eol;
    doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(insertAfter + 1),
                     Line{std::string(key) + "=" + std::string(value), eol});
    return SaveDocument(path_, newFileMode_, doc, error_);
}

bool IniFile::WriteInt(std::string_view section, std::string_view key, int value) {
    return WriteString(section, key, std::to_string(value));
}

// Removes every match within the first section of that name. An absent file, section or key counts
// as success, and nothing is saved then.
bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
    std::lock_guard lock(mutex_);
    Document doc;
    LoadResult loaded = LoadDocument(path_, doc, error_);
    if (loaded == LoadResult::Failed) return false;
    if (loaded == LoadResult::Missing) return true;
    section = Trim(section);
    key = Trim(key);
    std::size_t header = FindSection(doc, section);
    if (header == doc.lines.size()) return true;
    std::size_t end = SectionEnd(doc, header);
    bool changed = false;
    // Runs backwards so that an erase moves only lines already checked. With header 2 and end 5 it
    // visits 4, then 3.
    for (std::size_t i = end; i-- > header + 1;) {
        Parsed p = Parse(doc.lines[i].text);
        if (p.kind == Kind::Key && EqualsNoCase(p.name, key)) {
            doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(i));
            changed = true;
        }
    }
    return !changed || SaveDocument(path_, newFileMode_, doc, error_);
}

// Unlike DeleteKey, this covers every section of that name, each with all lines up to the next
// header, comments included.
bool IniFile::DeleteSection(std::string_view section) {
    std::lock_guard lock(mutex_);
    Document doc;
    LoadResult loaded = LoadDocument(path_, doc, error_);
    if (loaded == LoadResult::Failed) return false;
    if (loaded == LoadResult::Missing) return true;
    section = Trim(section);
    bool changed = false;
    // Searches again from the top after each erase, because the old indexes no longer fit.
    for (std::size_t header = FindSection(doc, section); header < doc.lines.size();
         header = FindSection(doc, section)) {
        std::size_t end = SectionEnd(doc, header);
        doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(header),
                        doc.lines.begin() + static_cast<std::ptrdiff_t>(end));
        changed = true;
    }
    return !changed || SaveDocument(path_, newFileMode_, doc, error_);
}

// Reads an optional sign and the leading digits, then ignores the rest: "12abc" gives 12, and text
// without digits gives 0.
int IniFile::ParseInt(std::string_view text) {
    std::size_t i = 0;
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    auto hexDigit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // The prefix counts only if a hex digit follows: "0x1F" gives 1 * 16 + 15 = 31, while "0x" is
    // read as decimal and stops at the "x" with 0.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        hexDigit(text[i + 2]) >= 0) {
        base = 16;
        i += 2;
    }
    // Accumulated as a magnitude, held at one past INT_MAX so both limits fit.
    const long long limit = static_cast<long long>(INT_MAX) + 1;
    long long magnitude = 0;
    for (; i < text.size(); ++i) {
        int digit = hexDigit(text[i]);
        if (digit < 0 || digit >= base) break;
        magnitude = magnitude * base + digit;
        // Clamping at every digit keeps the next multiplication far inside long long, however many
        // digits follow.
        if (magnitude > limit) magnitude = limit;
    }
    // "-2147483648" reaches the limit and gives INT_MIN; without the sign the same digits give
    // INT_MAX.
    if (negative) return static_cast<int>(-magnitude);
    return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

// Returns a copy made under the lock. A later success does not clear the text, so it means
// something only right after a failed call.
std::string IniFile::Error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

}  // namespace platform
