#pragma once
// Where a grid's password cells keep their clear text: the cell shows one
// "*" per character and the store holds what was typed. Each grid gets the
// store that fits its rows: the camera search list reaches its camera's
// entry, other lists keep the text per row.

#include <functional>
#include <map>
#include <string>

namespace server {

class CDataManager;

class IGridPasswordStore {
public:
    // The text of a column of the row in question.
    using RowText = std::function<std::string(int column)>;
    virtual ~IGridPasswordStore() = default;
    // False when the row has no place for a password: the cell then neither
    // shows nor takes one.
    virtual bool Read(int row, const RowText& rowText, std::string& password) const = 0;
    virtual bool Write(int row, const RowText& rowText, const std::string& password) = 0;
};

// The camera search list: the row's camera is the first entry of the data
// store whose MAC equals column 12 (case counts) and whose DVR channel + 1 is
// the number in column 3; the password is that entry's edit copy.
class CCameraPasswordStore final : public IGridPasswordStore {
public:
    static constexpr int kMacColumn = 12;
    static constexpr int kChannelColumn = 3;
    explicit CCameraPasswordStore(CDataManager& store) : store_(store) {}
    bool Read(int row, const RowText& rowText, std::string& password) const override;
    bool Write(int row, const RowText& rowText, const std::string& password) override;

private:
    CDataManager& store_;
};

// Lists whose rows are no stored cameras (the network assignment list, the
// user list): the typed text is kept per row until the list is cleared.
class CRowPasswordStore final : public IGridPasswordStore {
public:
    bool Read(int row, const RowText& rowText, std::string& password) const override;
    bool Write(int row, const RowText& rowText, const std::string& password) override;
    void Clear() { passwords_.clear(); }

private:
    std::map<int, std::string> passwords_;
};

}  // namespace server
