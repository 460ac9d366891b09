// What the files of the POSIX layer share among themselves: folders
// resolved from a pattern's folder part, the kept listing of the folder
// searched last, and the hold on a file opened for reading. The driver
// sees platform.h alone.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/platform.h"

// Folders on the way are entered, not read: search permission is all that
// entering one takes, as with cd.
#if defined(O_PATH)
constexpr int walk_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int walk_flags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int walk_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
// Never blocking: a FIFO or a device put at a file's name after the search
// opens at once, and is refused.
constexpr int file_flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// The folder named by folder[0, size), a folder part such as "sub\DATA\"
// or "/tmp/" as typed: each component by its typed name where that is a
// folder, else the first folder in byte order whose name matches it
// without regard to case, as the folders stand now. The components end at
// '/', and at '\' too unless backslash_separates is false. The descriptor
// stays the layer's (do not close it) until another folder part is asked
// for; -1 if there is none. Unless status is null, the folder's status as
// it stands now goes there: of the stat that found the kept folder still
// in place, or of the fstat of a folder just opened.
int folder_for(const char* folder, std::size_t size, bool backslash_separates, struct stat* status);

// Closes the folder that folder_for keeps and lets go of the listing that
// hold_listing keeps (a search that holds it keeps it until it ends): the
// descriptors that they hold for the next pattern, given up when a search
// finds none left for itself. The next folder part is walked again.
void let_go_of_kept_folders();

// Opens the entry name[0, size) below folder_fd with flags: the exact name
// if it is a regular file, else the first regular file in byte order whose
// name matches without regard to case. -1 if none.
int open_file_ignoring_case(int folder_fd, const char* name, std::size_t size, int flags);

// Every entry of one folder that may be a regular file, read at one time:
// names packed one after another in the order the system listed them,
// each after a byte with the type its entry gave and before its
// terminator. A name is known by its offset. Once the listing serves a
// second pattern it is indexed: a hash table of the upper-cased names, in
// which an exact name and its case variants are found without a pass over
// the folder. A listing that serves one pattern only (one run per file, as
// find -exec starts them) is not worth the index.
// A folder's descriptor shared by the listing that read it and the found
// entries that workers have yet to open in it: the last user closes it.
// The count is atomic, as entries are let go of on other threads.
struct shared_folder {
    std::atomic<int> users;
    int fd;
    // Never the same for two folders of a run, so that a thread that keeps
    // a descriptor of its own for the folder (files.cpp) knows it again,
    // even where a later folder's record is made at this one's address.
    std::uint64_t serial;
    // On the list of folders to close, where a thread with a table of its
    // own let go of it last: only the main thread can close its descriptor.
    shared_folder* next_to_close;
};
// Closes the folders that threads with tables of their own let go of last;
// on the main thread, before it takes descriptors or counts the folders.
void close_let_go_folders();
// The serial for the next shared folder made.
std::uint64_t next_folder_serial();
// One user more, or fewer (the last one closes the descriptor and frees
// the record).
void share_folder(shared_folder* folder);
void unshare_folder(shared_folder* folder);
// The shared folders that are open now, on any thread's count.
extern std::atomic<int> shared_folder_count;

struct folder_listing {
    int fd;  // the folder, open for reading, for the lookups of its names
    shared_folder* folder;  // the same descriptor, for the found entries
    // Shares of folder that the searching thread has taken ahead for the
    // entries it finds, besides the listing's own (share_listing_folder).
    int folder_stock;
    dev_t device;
    ino_t inode;
    timespec changed;  // the folder's change time before it was read
    // Its change time lay far enough back when it was read that any later
    // change gives the folder another one, on a file system that stamps
    // folder changes. Whether it does is asked of the folder the first
    // time the listing might serve again (a run of one pattern never asks).
    bool settled;
    bool file_system_asked;
    bool file_system_stamps;
    char* bytes;
    std::size_t size;
    std::size_t capacity;
    std::size_t count;
    std::uint32_t* slots;  // the index: offsets of names, or 0 for none
    std::size_t slot_count;
    int holders;  // the searches that use it, and the layer while it keeps it
    int uses;     // the patterns it has served
};

// A share of the listing's folder for a found entry, on the searching
// thread; and the listing's own share given up, with those taken ahead.
shared_folder* share_listing_folder(folder_listing* listing);
void let_go_of_listing_folder(folder_listing* listing);
// The users of the listing's folder other than the listing's own stock.
int listing_folder_users(const folder_listing* listing);

// The offset of the first name, and of the name after the one at offset;
// past the last name, an offset not below size.
constexpr std::uint32_t first_listed = 1;
inline std::uint32_t next_listed(const folder_listing* listing, std::uint32_t offset)
{
    return offset + static_cast<std::uint32_t>(std::strlen(listing->bytes + offset)) + 2;
}

// The type that the folder's entry gave for the name at offset (DT_REG,
// DT_LNK, DT_UNKNOWN and the like).
inline unsigned char listed_type(const folder_listing* listing, std::uint32_t offset)
{
    return static_cast<unsigned char>(listing->bytes[offset - 1]);
}

// The listing of the folder open at folder_fd, whose status now is now (as
// folder_for gave it), held for the caller: the kept one when the folder
// is the one it lists and has not changed since, else one read now, which
// is kept in its place. Null when the folder cannot be read, and then
// *failure holds the error of the call that failed (ENOMEM when memory ran
// out, EMFILE or ENFILE when descriptors did).
folder_listing* hold_listing(int folder_fd, const struct stat* now, int* failure);
// Lets go of a listing that hold_listing gave.
void release_listing(folder_listing* listing);
// Builds the listing's index, once (name_index.cpp); false when memory
// runs out.
bool index_listing(folder_listing* listing);
// How many names of an indexed listing equal name[0, size) without regard
// to case; their offsets go to found, in no order, unless it is null.
std::size_t find_in_listing(const folder_listing* listing, const char* name, std::size_t size,
                            std::uint32_t* found);

// The key of the name index's hash. A run draws one, at its first index,
// so that no one can choose names ahead that share a slot.
struct name_key {
    std::uint64_t k0;
    std::uint64_t k1;
};
// A key from the system's randomness (getrandom, else /dev/urandom; where
// neither answers, from the clocks, the process and where its stack lies).
name_key draw_name_key();
// This run's key, drawn at the first call.
name_key run_name_key();
// The index's hash of name[0, size) under key, blind to ASCII case.
std::uint64_t name_hash(const name_key* key, const char* name, std::size_t size);

// Takes a descriptor just opened for reading: keeps it only if it is a
// regular file, takes the shared lock, and tracks its read position. known
// is the file's status as fstat gave it for this descriptor, or null to
// ask for it. The handle, or -1 with the descriptor closed.
int hold_for_reading(int fd, const struct stat* known);

// files.cpp. Whether the calling thread's descriptors are a table of its
// own (thread_own_descriptors), apart from the main thread's, which holds
// the searches' folders and the files that it opened.
bool thread_owns_descriptors();
// For such a thread: a descriptor of its own for the main thread's
// descriptor fd, which must stay open meanwhile (a share of its folder, a
// handle not yet closed). -1 with errno set when none can be had.
int take_from_main_table(int fd);
// Whether the threads that start from now on may take tables of their
// own: the main thread then keeps no entry open for another thread.
bool threads_own_descriptors();
// At the end of a thread of the layer: frees what its table of its own
// needed (the table and its descriptors go with the thread).
void thread_give_up_own_descriptors();

// Opens the program by the path it was started with, where that path names
// a file (holds a '/'); -1 for a bare name, which the shell found along
// PATH, or when the open fails. What open_own_executable falls back on
// where the system keeps no record of the program's file.
int open_program_by_path(const char* argv0);

// output.cpp. The signals that may end the run from outside (all but those
// that a fault of the program itself raises): always blocked in the
// layer's threads, so that only the main thread, which writes the report,
// takes them.
void stopping_signals(sigset_t* set);
