// The Win32 file services: the attribute mask as MS-DOS applies it, the
// record's size past 4 GiB and its local packed time, deny-write sharing
// both ways, the end test on files and devices, also with many files open
// and on many threads at once, a lack of descriptors, the UTF-8 and UTF-16
// codec, names outside the ANSI code pages, and the forms of a folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/layer.h"
#include "test_support.h"

namespace {

// Every name a search yields, sorted: the order is the system's own.
std::vector<std::string> found_names(const std::string& pattern, unsigned attributes)
{
    std::vector<std::string> names;
    find_record record;
    for (int r = find_first(pattern.c_str(), attributes, &record); r == 0; r = find_next(&record))
        names.push_back(record.file_name);
    std::sort(names.begin(), names.end());
    return names;
}

void set_attributes(const std::string& path, DWORD attributes)
{
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), attributes)) << path;
}

HANDLE open_with(const std::string& path, DWORD access, DWORD sharing)
{
    return CreateFileA(path.c_str(), access, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
}

// UTF-16 units and their UTF-8 (WTF-8) form: each length at both of its
// ends, surrogate pairs, and lone surrogates, which a Windows name may hold.
struct codec_row {
    std::wstring wide;
    std::string text;
};
const codec_row codec_rows[] = {
    {L"\u007f", "\x7f"},
    {L"\u0080", "\xc2\x80"},
    {L"\u07ff", "\xdf\xbf"},
    {L"\u0800", "\xe0\xa0\x80"},
    {L"\ud7ff", "\xed\x9f\xbf"},
    {L"\ue000", "\xee\x80\x80"},
    {L"\uffff", "\xef\xbf\xbf"},
    {L"\U00010000", "\xf0\x90\x80\x80"},
    {L"\U0003ffff", "\xf0\xbf\xbf\xbf"},
    {L"\U00040000", "\xf1\x80\x80\x80"},
    {L"\U000e0041", "\xf3\xa0\x81\x81"},
    {L"\U0010ffff", "\xf4\x8f\xbf\xbf"},
    {L"a\u0416\u65e5\uff21\U0001f600z", "a\xd0\x96\xe6\x97\xa5\xef\xbc\xa1\xf0\x9f\x98\x80z"},
    // Lone surrogates: each alone, a high one at the end, a low one before
    // a high one (no pair, in that order), and one beside a pair.
    {std::wstring(1, wchar_t(0xD800)), "\xed\xa0\x80"},
    {std::wstring(1, wchar_t(0xDBFF)), "\xed\xaf\xbf"},
    {std::wstring(1, wchar_t(0xDC00)), "\xed\xb0\x80"},
    {std::wstring(1, wchar_t(0xDFFF)), "\xed\xbf\xbf"},
    {L"x" + std::wstring(1, wchar_t(0xD83D)), "x\xed\xa0\xbd"},
    {std::wstring{wchar_t(0xDC00), wchar_t(0xD800)}, "\xed\xb0\x80\xed\xa0\x80"},
    {std::wstring{wchar_t(0xD800), wchar_t(0xD800), wchar_t(0xDC00)}, "\xed\xa0\x80\xf0\x90\x80\x80"},
};

TEST(Win32Codec, EachFormBothWaysInExactlyTheRoomItTakes)
{
    for (const codec_row& r : codec_rows) {
        std::vector<char> text(r.text.size() + 1, '*');
        EXPECT_EQ(utf8_from_wide(r.wide.data(), r.wide.size(), text.data(), text.size()),
                  static_cast<long>(r.text.size()))
            << r.text;
        EXPECT_EQ(std::string(text.data()), r.text);
        EXPECT_EQ(utf8_from_wide(r.wide.data(), r.wide.size(), text.data(), text.size() - 1), -1) << r.text;

        std::vector<wchar_t> wide(r.wide.size() + 1, L'*');
        EXPECT_EQ(wide_from_utf8(r.text.c_str(), wide.data(), wide.size()), static_cast<long>(r.wide.size()))
            << r.text;
        EXPECT_EQ(std::wstring(wide.data()), r.wide) << r.text;
        EXPECT_EQ(wide_from_utf8(r.text.c_str(), wide.data(), wide.size() - 1), -1) << r.text;
    }
}

TEST(Win32Codec, TextThatIsNoUtf8IsRefused)
{
    const char* const refused[] = {
        "\x80",              // a continuation byte with no lead
        "a\xbf",
        "\xc0\x80",          // overlong forms of each length
        "\xc1\xbf",
        "\xe0\x9f\xbf",
        "\xf0\x8f\xbf\xbf",
        "\xf4\x90\x80\x80",  // past U+10FFFF
        "\xf5\x80\x80\x80",
        "\xff",
        "\xe6\x97",          // cut short, at the end and before another character
        "\xe6\x97z",
        "\xf0\x9f\x98",
        // A pair written as two lone surrogates: U+10000 has its own form.
        "\xed\xa0\x80\xed\xb0\x80",
    };
    for (const char* text : refused) {
        wchar_t wide[8];
        EXPECT_EQ(wide_from_utf8(text, wide, std::size(wide)), -1)
            << to_hex(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
    }
}

TEST(Win32Search, MaskAdmitsHiddenSystemAndFoldersOnlyWhenAsked)
{
    temp_folder folder;
    folder.write("plain.dat", "");
    set_attributes(folder.write("hidden.dat", ""), FILE_ATTRIBUTE_HIDDEN);
    set_attributes(folder.write("system.dat", ""), FILE_ATTRIBUTE_SYSTEM);
    set_attributes(folder.write("both.dat", ""), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    set_attributes(folder.write("locked.dat", ""), FILE_ATTRIBUTE_READONLY);
    folder.make_folder("inner.dat");
    const std::string pattern = folder.path() + "\\*.dat";

    struct row {
        unsigned mask;
        std::vector<std::string> names;
    };
    const row rows[] = {
        {0x27, {"both.dat", "hidden.dat", "locked.dat", "plain.dat", "system.dat"}},
        {0x00, {"locked.dat", "plain.dat"}},
        {0x21, {"locked.dat", "plain.dat"}},
        {0x02, {"hidden.dat", "locked.dat", "plain.dat"}},
        {0x04, {"locked.dat", "plain.dat", "system.dat"}},
        {0x10, {"inner.dat", "locked.dat", "plain.dat"}},
    };
    for (const row& r : rows)
        EXPECT_EQ(found_names(pattern, r.mask), r.names) << "mask " << r.mask;
}

TEST(Win32Search, RecordHoldsAttributesSizePastFourGibibytesAndLocalTime)
{
    temp_folder folder;
    const std::string path = folder.write("big.bin", "");
    const HANDLE file = open_with(path, GENERIC_WRITE, 0);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    size.QuadPart = (LONGLONG{1} << 32) + 4097;
    // 2000-02-29 23:30:17 on the local clock; the packed time keeps even
    // seconds.
    const SYSTEMTIME local_clock{2000, 2, 2, 29, 23, 30, 17, 0};
    FILETIME local, written;
    ASSERT_TRUE(SystemTimeToFileTime(&local_clock, &local));
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &written));
    const bool made = SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file) &&
                      SetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
    ASSERT_TRUE(made);
    set_attributes(path, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);

    find_record record;
    ASSERT_EQ(find_first((folder.path() + "\\BIG.BIN").c_str(), 0x27, &record), 0);
    EXPECT_STREQ(record.file_name, "big.bin");
    EXPECT_EQ(record.file_size, size.QuadPart);
    EXPECT_EQ(record.file_attribute, attribute_hidden | attribute_archive);
    EXPECT_EQ(record.write_time, 23 << 11 | 30 << 5 | 8);
    EXPECT_EQ(record.write_date, 20 << 9 | 2 << 5 | 29);
    EXPECT_EQ(find_next(&record), -1);
    EXPECT_EQ(record.search_state, nullptr);
}

TEST(Win32Search, WhatCannotBeSearchedFindsNothing)
{
    temp_folder folder;
    folder.write("a.dat", "");
    const std::string patterns[] = {
        folder.path() + "\\missing\\*.dat",
        folder.path() + "\\*.none",
        folder.path() + "\\" + std::string(platform_pattern_max, 'p'),
        "",
    };
    for (const std::string& pattern : patterns) {
        find_record record;
        EXPECT_EQ(find_first(pattern.c_str(), 0x27, &record), -1) << pattern.substr(0, 60);
        EXPECT_EQ(record.search_state, nullptr);
    }
}

TEST(Win32Open, SharingDeniesWriteBothWays)
{
    temp_folder folder;
    const std::string path = folder.write("shared.dat", "abc");
    struct row {
        const char* holder;
        DWORD access;
        DWORD sharing;
        bool opens;
    };
    const row rows[] = {
        {"a reader that lets others read", GENERIC_READ, FILE_SHARE_READ, true},
        {"a writer that lets others read and write", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {"a reader that lets others write only", GENERIC_READ, FILE_SHARE_WRITE, false},
    };
    for (const row& r : rows) {
        const HANDLE holder = open_with(path, r.access, r.sharing);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE) << r.holder;
        const int handle = open_shared_read(path.c_str());
        EXPECT_EQ(handle != -1, r.opens) << r.holder;
        if (handle != -1)
            close_file(handle);
        CloseHandle(holder);
    }

    // While quex reads a file, nobody may write it; reading stays allowed.
    const int handle = open_shared_read(path.c_str());
    ASSERT_NE(handle, -1);
    const HANDLE writer = open_with(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    const HANDLE reader = open_with(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    EXPECT_EQ(close_file(handle), 0);
}

TEST(Win32Open, FoldersAndDevicesAreRefused)
{
    temp_folder folder;
    folder.make_folder("inner");
    for (const std::string& path : {folder.path() + "\\inner", std::string("NUL"),
                                    folder.path() + "\\missing.dat"})
        EXPECT_EQ(open_shared_read(path.c_str()), -1) << path;
}

TEST(Win32Read, EndTestLeavesThePositionAndReadsAreUntranslated)
{
    temp_folder folder;
    // CR LF, a lone LF and Ctrl-Z would all change under text translation.
    const std::string bytes = std::string("a\r\nb\n\x1a") + pattern_bytes(57344);
    const std::string path = folder.write("data.bin", bytes);
    const int handle = open_shared_read(path.c_str());
    ASSERT_NE(handle, -1);

    std::string got;
    std::vector<char> buffer(57344);
    while (at_eof(handle) == 0) {
        const int n = read_raw(handle, buffer.data(), static_cast<unsigned>(buffer.size()));
        ASSERT_GT(n, 0);
        got.append(buffer.data(), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(at_eof(handle), 1);
    EXPECT_EQ(read_raw(handle, buffer.data(), 1), 0);
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(close_file(handle), 0);

    const int empty = open_shared_read(folder.write("empty.bin", "").c_str());
    ASSERT_NE(empty, -1);
    EXPECT_EQ(at_eof(empty), 1);
    close_file(empty);
}

TEST(Win32Read, CharacterDeviceNeverReportsItsEnd)
{
    // open_shared_read takes disk files only; a device reaches at_eof only
    // through a handle opened some other way.
    const HANDLE device = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    const int handle = _open_osfhandle(reinterpret_cast<intptr_t>(device), _O_RDONLY | _O_BINARY);
    ASSERT_NE(handle, -1);
    char byte;
    EXPECT_EQ(at_eof(handle), 0);
    EXPECT_EQ(read_raw(handle, &byte, 1), 0);
    EXPECT_EQ(at_eof(handle), 0);
    EXPECT_EQ(close_file(handle), 0);
}

// What a file holds, read with the system's own calls until a read gives
// nothing; false when it cannot be opened.
bool read_by_system(const std::string& path, std::string* content)
{
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char buffer[4096];
    DWORD got;
    content->clear();
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        content->append(buffer, got);
    CloseHandle(file);
    return true;
}

TEST(Win32Read, MadeUpSizesEndWhereAReadGivesNothing)
{
    // Under wine, drive Z: reaches Linux's /proc, whose files say they are
    // empty, and /sys, whose files say they hold a page. Each is read as
    // the driver reads it, the end test before every read, with one more
    // end test after a read that gave nothing.
    if (GetFileAttributesA("Z:\\proc\\version") == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no Linux /proc on drive Z: (not under wine)";
    for (const char* path :
         {"Z:\\proc\\version", "Z:\\proc\\sys\\kernel\\ostype", "Z:\\sys\\devices\\system\\cpu\\online"}) {
        std::string expected;
        ASSERT_TRUE(read_by_system(path, &expected)) << path;
        ASSERT_FALSE(expected.empty()) << path;
        const int handle = open_shared_read(path);
        ASSERT_NE(handle, -1) << path;
        std::string got;
        std::vector<char> buffer(57344);
        int end;
        while ((end = at_eof(handle)) == 0) {
            const int n = read_raw(handle, buffer.data(), static_cast<unsigned>(buffer.size()));
            ASSERT_GE(n, 0) << path;
            if (n == 0) {
                end = at_eof(handle);
                break;
            }
            got.append(buffer.data(), static_cast<std::size_t>(n));
        }
        EXPECT_EQ(end, 1) << path;
        EXPECT_EQ(got, expected) << path;
        EXPECT_EQ(close_file(handle), 0);
    }
}

// Reads an open file as the driver does, the end test before every read
// and once more after a read that gave nothing, into got; the last end
// test's result, or -2 when a read failed.
int read_as_the_driver_does(int handle, std::string* got)
{
    std::vector<char> buffer(57344);
    int end;
    while ((end = at_eof(handle)) == 0) {
        const int n = read_raw(handle, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0)
            return -2;
        if (n == 0)
            return at_eof(handle);
        got->append(buffer.data(), static_cast<std::size_t>(n));
    }
    return end;
}

const char* const made_up_files[] = {"Z:\\proc\\version", "Z:\\sys\\devices\\system\\cpu\\online"};

// The pipeline holds up to twice its lanes open, 768 files at most: a file
// opened after all those keeps the rule of its made-up size, and each of
// the others its own end.
TEST(Win32Read, EachOfManyOpenFilesKeepsItsOwnEnd)
{
    if (GetFileAttributesA(made_up_files[0]) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no Linux /proc on drive Z: (not under wine)";
    temp_folder folder;
    std::vector<int> handles;
    std::vector<std::string> contents;
    for (int i = 0; i < 800; i++) {
        contents.push_back(pattern_bytes(static_cast<std::size_t>(i % 5) * 23));
        // Built by appending: g++ 12 warns wrongly on "f" + std::to_string(i).
        std::string name = "f";
        name += std::to_string(i);
        const int handle = open_shared_read(folder.write(name, contents.back()).c_str());
        ASSERT_NE(handle, -1) << i;
        handles.push_back(handle);
    }
    for (const char* path : made_up_files) {
        std::string expected;
        ASSERT_TRUE(read_by_system(path, &expected)) << path;
        const int handle = open_shared_read(path);
        ASSERT_NE(handle, -1) << path;
        std::string got;
        EXPECT_EQ(read_as_the_driver_does(handle, &got), 1) << path;
        EXPECT_EQ(got, expected) << path;
        EXPECT_EQ(close_file(handle), 0);
    }
    for (std::size_t i = 0; i < handles.size(); i++) {
        std::string got;
        EXPECT_EQ(read_as_the_driver_does(handles[i], &got), 1) << i;
        EXPECT_EQ(got, contents[i]) << i;
        EXPECT_EQ(close_file(handles[i]), 0);
    }
}

// Threads that open, read and close files at once, as the workers may, and
// reuse each other's descriptor numbers all the time: each file ends where
// it ends, a made-up size included, and is the file its path names.
TEST(Win32Read, FilesOnManyThreadsAtOnceKeepTheirOwnEnds)
{
    if (GetFileAttributesA(made_up_files[0]) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no Linux /proc on drive Z: (not under wine)";
    std::string made_up;
    ASSERT_TRUE(read_by_system(made_up_files[0], &made_up));
    temp_folder folder;
    constexpr std::size_t thread_count = 8;
    std::vector<std::string> paths;
    std::vector<std::string> contents;
    for (std::size_t t = 0; t < thread_count; t++) {
        contents.push_back(pattern_bytes(1000 + 777 * t));
        std::string name = "t";
        name += std::to_string(t);
        paths.push_back(folder.write(name, contents.back()));
    }
    std::vector<int> wrong(thread_count, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < thread_count; t++)
        threads.emplace_back([&, t] {
            for (std::size_t round = 0; round < 150; round++) {
                const bool made_up_round = (round + t) % 2 == 0;
                const int handle = open_shared_read(made_up_round ? made_up_files[0] : paths[t].c_str());
                if (handle == -1) {
                    wrong[t]++;
                    continue;
                }
                std::string got;
                const std::string& expected = made_up_round ? made_up : contents[t];
                if (read_as_the_driver_does(handle, &got) != 1 || got != expected)
                    wrong[t]++;
                if (close_file(handle) != 0)
                    wrong[t]++;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < thread_count; t++)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

// Where the run-time has no descriptor left, the open fails and says so,
// so that the driver waits for a file to close and tries again; a failure
// for another reason does not say so.
TEST(Win32Open, ALackOfDescriptorsIsTold)
{
    temp_folder folder;
    const std::string path = folder.write("a.dat", "abc");
    const HANDLE file = open_with(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<int> taken;
    for (;;) {
        HANDLE copy;
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &copy, 0, FALSE,
                                    DUPLICATE_SAME_ACCESS));
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_RDONLY | _O_BINARY);
        if (fd == -1) {
            CloseHandle(copy);
            break;
        }
        taken.push_back(fd);
        ASSERT_LT(taken.size(), 100000u) << "the run-time gives descriptors without end";
    }
    EXPECT_EQ(open_shared_read(path.c_str()), -1);
    EXPECT_EQ(open_lacked_descriptors(), 1);
    _close(taken.back());
    taken.pop_back();
    const int handle = open_shared_read(path.c_str());
    EXPECT_NE(handle, -1);
    EXPECT_EQ(open_shared_read((folder.path() + "\\missing.dat").c_str()), -1);
    EXPECT_EQ(open_lacked_descriptors(), 0);
    if (handle != -1) {
        EXPECT_EQ(close_file(handle), 0);
    }
    for (int fd : taken)
        _close(fd);
    CloseHandle(file);
}

// The "\\?\" form of a file in a folder of ASCII name, which keeps
// trailing dots and blanks.
std::wstring extended(const std::string& folder, const std::wstring& name)
{
    std::wstring path = L"\\\\?\\";
    for (char c : folder)
        path += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return path + L"\\" + name;
}

// Makes a file by its wide name; false when the system cannot hold it.
bool make_wide(const std::string& folder, const std::wstring& name, const std::string& content)
{
    const std::wstring path = extended(folder, name);
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                    written == content.size();
    CloseHandle(file);
    return ok;
}

// Makes a folder by its wide name; false when the system cannot hold it.
bool make_wide_folder(const std::string& folder, const std::wstring& name)
{
    return CreateDirectoryW(extended(folder, name).c_str(), nullptr) != 0;
}

// Removes the files, then the folders, by their own form when the test
// ends, however it ends: the folder's cleanup knows only the usual one,
// which cannot name them.
struct wide_files {
    const std::string& folder;
    std::vector<std::wstring> names;
    std::vector<std::wstring> folders;
    ~wide_files()
    {
        for (const std::wstring& name : names)
            DeleteFileW(extended(folder, name).c_str());
        for (const std::wstring& name : folders)
            RemoveDirectoryW(extended(folder, name).c_str());
    }
};

std::string read_handle(int handle)
{
    std::string got;
    char buffer[64];
    int n;
    while ((n = read_raw(handle, buffer, sizeof buffer)) > 0)
        got.append(buffer, static_cast<std::size_t>(n));
    return got;
}

// Each name the pattern yields, with what the open of the path the driver
// forms for it (the pattern's folder part, then the name) reads; "(refused)"
// where the open fails.
std::map<std::string, std::string> found_contents(const std::string& pattern)
{
    const std::size_t cut = pattern.find_last_of("\\/");
    const std::string prefix = cut == std::string::npos ? "" : pattern.substr(0, cut + 1);
    std::map<std::string, std::string> found;
    find_record record;
    for (int r = find_first(pattern.c_str(), 0x27, &record); r == 0; r = find_next(&record)) {
        const int handle = open_shared_read((prefix + record.file_name).c_str());
        found[record.file_name] = handle == -1 ? "(refused)" : read_handle(handle);
        if (handle != -1)
            close_file(handle);
    }
    return found;
}

// The Windows form of a Unix path, on wine's drive Z:.
std::string on_drive_z(const std::string& unix_path)
{
    std::string path = "Z:" + unix_path;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// A folder that wine also serves as the share \\host\share: the folder unc
// of the prefix's drive list holds a folder for each host and one for each
// share below it. Without a known prefix (not under wine) there is none,
// and folder is empty.
struct unc_share {
    std::string host = "quex-test-" + std::to_string(GetCurrentProcessId());
    std::string host_folder;
    std::string folder;
    unc_share()
    {
        const char* prefix = std::getenv("WINEPREFIX");
        if (prefix == nullptr || prefix[0] != '/')
            return;
        host_folder = on_drive_z(prefix) + "\\dosdevices\\unc\\" + host;
        std::error_code failed;
        std::filesystem::create_directories(host_folder + "\\share", failed);
        if (!failed)
            folder = host_folder + "\\share";
    }
    ~unc_share()
    {
        std::error_code ignored;
        if (!host_folder.empty())
            std::filesystem::remove_all(host_folder, ignored);
    }
};

TEST(Win32Search, EachFormOfTheSearchedFolderOpensTheEntriesItFound)
{
    // Folders "d." and "d" side by side: the system's path rules take the
    // first for the second, except in the "\\?\" form, which names exactly
    // what it says. Each entry found must open in the folder the search
    // read, in any form the pattern takes.
    const unc_share share;
    temp_folder temporary;
    const std::string root = share.folder.empty() ? temporary.path() : share.folder;
    wide_files made{root, {}, {}};
    for (const wchar_t* name : {L"d.", L"d"}) {
        ASSERT_TRUE(make_wide_folder(root, name));
        made.folders.push_back(name);
    }
    const struct {
        const wchar_t* name;
        const char* content;
    } files[] = {{L"d.\\f", "dot"}, {L"d.\\only", "only in d."}, {L"d\\f", "plain"}};
    for (const auto& f : files) {
        ASSERT_TRUE(make_wide(root, f.name, f.content));
        made.names.insert(made.names.begin(), f.name);
    }

    const std::map<std::string, std::string> in_dot = {{"f", "dot"}, {"only", "only in d."}};
    const std::map<std::string, std::string> in_plain = {{"f", "plain"}};
    struct row {
        std::string pattern;
        std::map<std::string, std::string> found;
    };
    std::vector<row> rows = {
        {root + "\\d\\*", in_plain},
        // Outside the "\\?\" form the trailing dot goes, as the system has it.
        {root + "\\d.\\*", in_plain},
        {"\\\\?\\" + root + "\\d.\\*", in_dot},
        {"\\\\?\\" + root + "\\d\\*", in_plain},
        {"\\\\?\\" + root + "\\d.\\only", {{"only", "only in d."}}},
        {"\\\\.\\" + root + "\\d\\*", in_plain},
    };
    if (!share.folder.empty()) {
        const std::string unc = "\\\\" + share.host + "\\share";
        rows.push_back({unc + "\\d\\*", in_plain});
        rows.push_back({unc + "/d/*", in_plain});
        rows.push_back({"\\\\?\\UNC\\" + share.host + "\\share\\d.\\*", in_dot});
    } else {
        // Only on Windows itself, where no wine serves a share.
        ASSERT_EQ(std::getenv("WINEPREFIX"), nullptr) << "the share of a wine prefix could not be made";
    }
    for (const row& r : rows)
        EXPECT_EQ(found_contents(r.pattern), r.found) << r.pattern;
}

TEST(Win32Search, SlashSeparatesAsBackslashDoes)
{
    // "t" and "t." side by side: an entry that the open took by the text
    // of its path instead of the entry found would read the other.
    temp_folder folder;
    folder.make_folder("sub");
    wide_files made{folder.path(), {}, {}};
    for (const auto& [name, content] : {std::pair{L"sub\\t", "A"}, std::pair{L"sub\\t.", "B"}}) {
        ASSERT_TRUE(make_wide(folder.path(), name, content));
        made.names.push_back(name);
    }
    const std::map<std::string, std::string> both = {{"t", "A"}, {"t.", "B"}};
    struct row {
        std::string pattern;
        std::map<std::string, std::string> found;
    };
    const row rows[] = {
        {folder.path() + "/sub/*", both},
        {folder.path() + "\\sub/*", both},
        {folder.path() + "/sub\\*", both},
        // A pattern that ends in a separator names a folder, and a folder
        // holds no match.
        {folder.path() + "\\sub/", {}},
        {folder.path() + "/sub\\", {}},
    };
    for (const row& r : rows)
        EXPECT_EQ(found_contents(r.pattern), r.found) << r.pattern;
    // Nor does the folder come as an entry, even when folders are asked for.
    EXPECT_EQ(found_names(folder.path() + "\\sub/", 0x37), std::vector<std::string>{});
}

TEST(Win32Search, ExtendedFormWithoutAFolderFindsNothing)
{
    find_record record;
    for (const char* pattern : {"\\\\?\\", "\\\\?\\*"}) {
        EXPECT_EQ(find_first(pattern, 0x27, &record), -1) << pattern;
        EXPECT_EQ(record.search_state, nullptr);
    }
}

TEST(Win32Search, NamesComeInUtf8AndTheOpenTakesTheEntryFound)
{
    temp_folder folder;
    struct row {
        std::wstring name;
        std::string text;  // the name in UTF-8
        std::string content;
    };
    const row rows[] = {
        {L"t", "t", "A"},
        {L"t.", "t.", "B"},
        {L"s ", "s ", "D"},
        {L"\u65e5\u672c.txt", "\xe6\x97\xa5\xe6\x9c\xac.txt", "K"},
        {L"\u0151", "\xc5\x91", "I"},
        {L"nul.txt", "nul.txt", "L"},
        // A character past U+FFFF: a surrogate pair, four bytes in UTF-8.
        {L"\U0001F600", "\xf0\x9f\x98\x80", "M"},
        // Where each length of UTF-8 begins: Latin-1's upper half, Cyrillic,
        // the first of three bytes, the fullwidth forms near the end of the
        // first plane, the first of four bytes, plane 4, and the tag
        // characters of plane 14.
        {L"\u0080", "\xc2\x80", "N"},
        {L"\u0416\u0436", "\xd0\x96\xd0\xb6", "O"},
        {L"\u0800", "\xe0\xa0\x80", "P"},
        {L"\uff21\uff42", "\xef\xbc\xa1\xef\xbd\x82", "Q"},
        {L"\U00010000", "\xf0\x90\x80\x80", "R"},
        {L"\U00040000", "\xf1\x80\x80\x80", "S"},
        {L"\U000E0051\U000E0058", "\xf3\xa0\x81\x91\xf3\xa0\x81\x98", "T"},
        // (A name with a lone surrogate, which NTFS can hold, wine cannot
        // make: its names are Unix names in UTF-8. The codec's rows hold
        // such names.)
    };
    wide_files made{folder.path(), {}, {}};
    for (const row& r : rows) {
        ASSERT_TRUE(make_wide(folder.path(), r.name, r.content)) << r.text;
        made.names.push_back(r.name);
    }

    const std::string prefix = folder.path() + "\\";
    std::vector<std::string> seen;
    find_record record;
    for (int found = find_first((prefix + "*").c_str(), 0x27, &record); found == 0; found = find_next(&record)) {
        const std::string name = record.file_name;
        seen.push_back(name);
        const row* expected = nullptr;
        for (const row& r : rows)
            if (r.text == name)
                expected = &r;
        ASSERT_NE(expected, nullptr) << name;
        const int handle = open_shared_read((prefix + name).c_str());
        ASSERT_NE(handle, -1) << name;
        EXPECT_EQ(read_handle(handle), expected->content) << name;
        close_file(handle);
    }
    EXPECT_EQ(seen.size(), std::size(rows));
    // Each name outside ASCII, typed as its UTF-8, matches itself alone.
    // (Typed, the others are the path rules' to rewrite: "t." is "t".)
    for (const row& r : rows) {
        if (r.name.find_first_not_of(L"abcdefghijklmnopqrstuvwxyz. ") == std::wstring::npos)
            continue;
        EXPECT_EQ(found_names(prefix + r.text, 0x27), std::vector<std::string>{r.text}) << r.text;
    }
}

TEST(Win32Open, APathNoSearchYieldedIsTakenFromItsUtf8Text)
{
    temp_folder folder;
    ASSERT_TRUE(make_wide(folder.path(), L"\u0151.dat", "I"));
    const int handle = open_shared_read((folder.path() + "\\\xc5\x91.dat").c_str());
    ASSERT_NE(handle, -1);
    EXPECT_EQ(read_handle(handle), "I");
    close_file(handle);
    // Bytes that are no UTF-8 name nothing.
    EXPECT_EQ(open_shared_read((folder.path() + "\\\xc5.dat").c_str()), -1);
}

TEST(Win32Own, ExecutableIsFoundWhateverArgv0Says)
{
    for (const char* argv0 : {"nowhere.exe", static_cast<const char*>(nullptr)}) {
        const int handle = open_own_executable(argv0);
        ASSERT_NE(handle, -1);
        char head[2];
        EXPECT_EQ(read_raw(handle, head, 2), 2);
        EXPECT_EQ(std::string(head, 2), "MZ");
        close_file(handle);
    }
}

}  // namespace
