// File operations: move, copy and link into a folder without losing data.
//
// Section index
//   [paths]     joining, cleaning, names
//   [copy]      the recursive copy under a temporary name
//   [remove]    removing a temporary tree, removing what a move copied
//   [place]     renaming into place without replacing
//   [ops]       move_into, copy_into, link_into, copy_tree
//   [drop]      drop_run
//
// Every folder is walked through descriptors (openat and friends) and no
// symbolic link below the source path is ever followed, so a tree that
// changes while it is copied or removed cannot redirect either into another
// place.
#include "apps/vitral_desktop/fileops.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "apps/appdb/files.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/scan.h"
#include "apps/vitral_desktop/state.h"
#include "base/arena.h"
#include "base/diag.h"

namespace desktop {

namespace {

using base::Str;

// Closes its descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

// ---- [paths] ----------------------------------------------------------------

const char* cstr(Str s) { return base::arena_cstr(base::g_scratch, s); }

}  // namespace

const char* printable(Str s) {
    base::Span<char> out = base::arena_array<char>(base::g_scratch, s.size() + 1);
    base::Span<const char> in = base::chars(s);
    for (size_t i = 0; i < in.size(); i++) {
        unsigned char c = (unsigned char)in[i];
        out[i] = c < 0x20 || c == 0x7f ? '?' : (char)c;
    }
    out[s.size()] = 0;
    return out.data();
}

namespace {

bool name_ok(Str name) { return !name.empty() && name != "." && name != ".."; }

// The destination folder and the wanted name of a destination path.
struct Dest {
    Str dir;
    Str name;
};

Dest split_dest(Str dst) {
    size_t slash = dst.rfind('/');
    if (slash == Str::npos) return {".", dst};
    Str dir = dst.substr(0, slash);
    return {dir.empty() ? Str("/") : dir, dst.substr(slash + 1)};
}

// The k-th name tried for an entry: k = 1 is the name itself, then
// "name 2", "name 3", ...; a file's extension stays at the end
// ("report 2.txt"), so that it still opens with the same application.
Str candidate(Str name, bool keep_ext, int k) {
    if (k == 1) return name;
    size_t dot = keep_ext ? name.rfind('.') : Str::npos;
    if (dot == Str::npos || dot == 0 || dot + 1 == name.size())
        return base::arena_printf(base::g_scratch, "%.*s %d", (int)name.size(), name.data(), k);
    Str stem = name.substr(0, dot), ext = name.substr(dot);
    return base::arena_printf(base::g_scratch, "%.*s %d%.*s", (int)stem.size(), stem.data(), k,
                              (int)ext.size(), ext.data());
}

// A hidden name for an entry under construction; the scan skips hidden
// entries, so a copy in progress never shows as an item.
Str temp_name() {
    static uint64_t counter;
    uint64_t r = 0;
    if (getrandom(&r, sizeof r, GRND_NONBLOCK) != (ssize_t)sizeof r) {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        r = (uint64_t)ts.tv_nsec * 0x9E3779B97F4A7C15ull ^ (uint64_t)ts.tv_sec;
    }
    r ^= ++counter;
    return base::arena_printf(base::g_scratch, ".kelta-part-%d-%016llx", (int)getpid(),
                              (unsigned long long)r);
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---- [copy] -----------------------------------------------------------------

// One entry a copy took from its source, so that a move removes exactly
// what was copied and nothing that arrived meanwhile.
struct Copied {
    std::string name;          // its name in its folder
    mode_t type = 0;           // S_IFREG, S_IFDIR or S_IFLNK
    dev_t dev = 0;             // identity of the source entry
    ino_t ino = 0;
    std::vector<Copied> kids;  // a folder's entries
};

struct Copy_Job {
    base::Span<char> buf;      // the byte buffer of every file of this copy
    bool sync = true;          // flush each file and folder (else the caller flushes them all)
    int top_depth = 0;         // depth of the entry the copy began with
    bool made_top = false;     // that entry was created at the destination
};

[[nodiscard]] bool copy_entry(Copy_Job& job, int sdir, const char* sname, Str spath, int ddir, const char* dname,
                int depth, Copied* rec);

[[nodiscard]] bool copy_bytes(Copy_Job& job, int in, int out) {
    for (;;) {
        ssize_t n = read(in, job.buf.data(), job.buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        size_t off = 0;
        while (off < (size_t)n) {
            base::Span<char> rest = job.buf.slice(off, (size_t)n);
            ssize_t w = write(out, rest.data(), rest.size());
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            off += (size_t)w;
        }
    }
}

[[nodiscard]] bool copy_file(Copy_Job& job, int sdir, const char* sname, Str spath, const struct stat& st, int ddir,
               const char* dname, int depth) {
    // O_NONBLOCK: should the entry have become a pipe since it was examined,
    // opening it must not wait for a writer; fstat then refuses it.
    Fd in(openat(sdir, sname, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.fd < 0) return false;
    struct stat fst;
    if (fstat(in.fd, &fst) != 0) return false;
    if (!S_ISREG(fst.st_mode) || !same_file(fst, st)) {
        base::app_log("not copying %s: it changed while being copied", printable(spath));
        return false;
    }
    int out = openat(ddir, dname, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return false;
    if (depth == job.top_depth) job.made_top = true;
    // Only the permission bits: a copy never carries set-user-id,
    // set-group-id or sticky bits to a new owner.
    bool ok = copy_bytes(job, in.fd, out) && (!job.sync || fsync(out) == 0) && fchmod(out, fst.st_mode & 0777) == 0;
    ok = close(out) == 0 && ok;
    return ok;
}

[[nodiscard]] bool copy_link(int sdir, const char* sname, const struct stat& st, int ddir, const char* dname) {
    if (st.st_size < 0 || (size_t)st.st_size >= LINK_TARGET_MAX) return false;
    // Some file systems report a size of 0 for their links.
    size_t cap = st.st_size > 0 ? (size_t)st.st_size + 1 : PATH_MAX;
    std::string target(cap, '\0');
    ssize_t n = readlinkat(sdir, sname, target.data(), cap);
    if (n < 0 || (size_t)n >= cap) return false;  // changed meanwhile
    target.resize((size_t)n);
    // The same target text, neither resolved nor rewritten.
    return symlinkat(target.c_str(), ddir, dname) == 0;
}

[[nodiscard]] bool copy_dir(Copy_Job& job, int sdir, const char* sname, Str spath, const struct stat& st, int ddir,
              const char* dname, int depth, Copied* rec) {
    Fd src(openat(sdir, sname, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (src.fd < 0) return false;
    struct stat fst;
    if (fstat(src.fd, &fst) != 0 || !same_file(fst, st)) return false;
    // Private while it fills; the source's permission bits come at the end.
    if (mkdirat(ddir, dname, 0700) != 0) return false;
    if (depth == job.top_depth) job.made_top = true;
    Fd dst(openat(ddir, dname, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dst.fd < 0) return false;

    int list_fd = fcntl(src.fd, F_DUPFD_CLOEXEC, 0);
    if (list_fd < 0) return false;
    DIR* d = fdopendir(list_fd);
    if (!d) {
        close(list_fd);
        return false;
    }
    bool ok = true;
    for (;;) {
        errno = 0;
        dirent* e = readdir(d);
        if (!e) {
            ok = errno == 0;
            break;
        }
        Str name(e->d_name);
        if (name == "." || name == "..") continue;
        Copied kid;
        // Stop at the first failure: the whole copy is discarded anyway.
        ok = copy_entry(job, src.fd, e->d_name, path_join(spath, name), dst.fd, e->d_name, depth + 1, &kid);
        rec->kids.push_back(std::move(kid));
        if (!ok) break;
    }
    closedir(d);
    return ok && (!job.sync || fsync(dst.fd) == 0) && fchmod(dst.fd, st.st_mode & 0777) == 0;
}

// Copies entry sname of folder sdir to the new entry dname of folder ddir.
// spath names the source in refusal lines.
[[nodiscard]] bool copy_entry(Copy_Job& job, int sdir, const char* sname, Str spath, int ddir, const char* dname,
                int depth, Copied* rec) {
    if (depth > COPY_DEPTH_MAX) return false;
    struct stat st;
    if (fstatat(sdir, sname, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    rec->name = sname;
    rec->type = st.st_mode & S_IFMT;
    rec->dev = st.st_dev;
    rec->ino = st.st_ino;
    if (S_ISLNK(st.st_mode)) {
        bool ok = copy_link(sdir, sname, st, ddir, dname);
        if (ok && depth == job.top_depth) job.made_top = true;
        return ok;
    }
    if (S_ISDIR(st.st_mode)) return copy_dir(job, sdir, sname, spath, st, ddir, dname, depth, rec);
    if (S_ISREG(st.st_mode)) return copy_file(job, sdir, sname, spath, st, ddir, dname, depth);
    // A pipe would block the only thread, a device such as /dev/zero would
    // fill the disk; sockets cannot be read at all.
    base::app_log("not copying %s: not a regular file, folder or symbolic link", printable(spath));
    return false;
}

// ---- [remove] ---------------------------------------------------------------

// Removes an entry this process built (a temporary copy), whatever it holds,
// without following links.
[[nodiscard]] bool remove_tree(int dir, const char* name, int depth) {
    struct stat st;
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return unlinkat(dir, name, 0) == 0;
    if (depth > COPY_DEPTH_MAX + 1) return false;
    // Its copied mode may have made it read-only.
    fchmodat(dir, name, 0700, 0);
    Fd fd(openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.fd < 0) return false;
    int list_fd = fcntl(fd.fd, F_DUPFD_CLOEXEC, 0);
    DIR* d = list_fd >= 0 ? fdopendir(list_fd) : nullptr;
    if (!d) {
        if (list_fd >= 0) close(list_fd);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        Str n(e->d_name);
        if (n != "." && n != "..") names.emplace_back(n);
    }
    closedir(d);
    bool ok = true;
    for (const std::string& n : names) ok = remove_tree(fd.fd, n.c_str(), depth + 1) && ok;
    return ok && unlinkat(dir, name, AT_REMOVEDIR) == 0;
}

// Removes from the source what a move copied: an entry only while it is
// still the one that was copied, a folder only when nothing else has
// arrived in it.
[[nodiscard]] bool remove_copied(int dir, const char* name, const Copied& c, int depth) {
    if (depth > COPY_DEPTH_MAX) return false;
    struct stat st;
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (st.st_dev != c.dev || st.st_ino != c.ino || (st.st_mode & S_IFMT) != c.type) return false;
    if (c.type != S_IFDIR) return unlinkat(dir, name, 0) == 0;
    bool ok = true;
    {
        Fd fd(openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat fst;
        if (fd.fd < 0 || fstat(fd.fd, &fst) != 0 || !same_file(fst, st)) return false;
        for (const Copied& kid : c.kids) ok = remove_copied(fd.fd, kid.name.c_str(), kid, depth + 1) && ok;
    }
    return ok && unlinkat(dir, name, AT_REMOVEDIR) == 0;
}

[[nodiscard]] bool remove_copied_source(Str src, const Copied& rec) {
    while (src.size() > 1 && src.ends_with('/')) src.remove_suffix(1);
    Dest d = split_dest(src);
    if (!name_ok(d.name)) return false;
    Fd parent(open(cstr(d.dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.fd < 0) return false;
    return remove_copied(parent.fd, cstr(d.name), rec, 0);
}

// ---- [place] ----------------------------------------------------------------

// Renames without replacing: -1 with errno EEXIST when the name is taken.
int rename_noreplace(int sdir, const char* sname, int ddir, const char* dname, bool is_dir) {
    if (renameat2(sdir, sname, ddir, dname, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without RENAME_NOREPLACE. A file: a hard link claims the
    // name atomically, then the old name goes.
    if (!is_dir) {
        if (linkat(sdir, sname, ddir, dname, 0) != 0) return -1;
        if (unlinkat(sdir, sname, 0) == 0) return 0;
        int e = errno;
        unlinkat(ddir, dname, 0);  // the same file stays under its old name
        errno = e;
        return -1;
    }
    // A folder can replace nothing but an empty folder, so the short race
    // between the test and the rename loses no data.
    struct stat st;
    if (fstatat(ddir, dname, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return renameat(sdir, sname, ddir, dname);
}

// Where the search for a free name starts. Within one drop every copy of
// the same file wants the same name: searching from "name 2" each time
// would cost a drop of n copies n * n / 2 attempts, so the search goes on
// after the number it handed out last for that name in that folder. Names
// freed meanwhile are not reused; the names tried are still all tested.
struct Free_Search {
    std::string key;  // folder, wanted name and extension rule
    int first = 1;    // the first k to try
};

Free_Search free_search(Str dir, Str name, bool keep_ext) {
    Free_Search f;
    if (!g_free_names) return f;
    f.key.reserve(dir.size() + name.size() + 3);
    f.key.append(dir).append(1, '\0').append(name).append(1, keep_ext ? 'e' : 'd');
    auto it = g_free_names->find(f.key);
    if (it != g_free_names->end()) f.first = it->second + 1;
    return f;
}

void free_found(const Free_Search& f, int k) {
    if (g_free_names) (*g_free_names)[f.key] = k;
}

// Renames (sdir, sname) to the first free name for `name` in ddir (whose
// path is dir). False with errno set (EXDEV: another file system).
[[nodiscard]] bool rename_free(int sdir, const char* sname, int ddir, Str dir, Str name, bool is_dir, std::string* final_name) {
    Free_Search f = free_search(dir, name, !is_dir);
    for (int k = f.first; k <= FREE_NAME_TRIES; k++) {
        Str cand = candidate(name, !is_dir, k);
        if (rename_noreplace(sdir, sname, ddir, cstr(cand), is_dir) == 0) {
            *final_name = std::string(cand);
            free_found(f, k);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

// ---- [ops] ------------------------------------------------------------------

// Every operation gives back its scratch memory (its names, its copy
// buffer) when it ends: a drop of ten thousand files runs ten thousand
// operations within one frame. Nothing an operation returns lives there.

// The checks every operation makes before touching anything.
struct Target {
    Str dir_path;         // the destination folder's path
    Str name;             // the wanted name
    Fd dir;               // the destination folder
    struct stat st {};    // the source, not followed
    bool is_dir = false;  // the source is a folder
};

enum Check : uint8_t { CHECK_NAME = 0, CHECK_SOURCE = 1 };

[[nodiscard]] bool prepare(Str src, Str dst, const char* verb, Check check, Target* t) {
    if (src.empty() || src.find('\0') != Str::npos || dst.find('\0') != Str::npos) return false;
    Dest d = split_dest(dst);
    if (!name_ok(d.name)) {
        base::app_log("not %s %s: \"%s\" is not a usable name", verb, printable(src), printable(d.name));
        return false;
    }
    t->dir_path = d.dir;
    t->name = d.name;
    if (check == CHECK_SOURCE) {
        if (lstat(cstr(src), &t->st) != 0) return false;
        t->is_dir = S_ISDIR(t->st.st_mode);
    } else {
        struct stat st;
        t->is_dir = stat(cstr(src), &st) == 0 && S_ISDIR(st.st_mode);
    }
    t->dir.fd = open(cstr(d.dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (t->dir.fd < 0 && errno == ENOENT) {
        appdb::make_dirs(d.dir);
        t->dir.fd = open(cstr(d.dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (t->dir.fd < 0) return false;
    if (check != CHECK_SOURCE) return true;

    // A folder into itself or into a folder inside it would copy without
    // end (up to the depth limit).
    if (t->is_dir) {
        char* real_src = realpath(cstr(src), nullptr);
        char* real_dir = realpath(cstr(d.dir), nullptr);
        bool inside = false;
        if (real_src && real_dir) {
            Str s(real_src), r(real_dir);
            inside = r == s || s == "/" || (r.starts_with(s) && r.substr(s.size(), 1) == "/");
        }
        free(real_src);
        free(real_dir);
        if (inside) {
            base::app_log("not %s %s: a folder cannot go into itself", verb, printable(src));
            return false;
        }
    }
    // The destination is the source itself (the same path, a hard link, or
    // a path through a link that leads back to it).
    struct stat dst_st, src_follow, dst_follow;
    const char* cname = cstr(d.name);
    bool same = fstatat(t->dir.fd, cname, &dst_st, AT_SYMLINK_NOFOLLOW) == 0 && same_file(dst_st, t->st);
    same = same || (stat(cstr(src), &src_follow) == 0 && fstatat(t->dir.fd, cname, &dst_follow, 0) == 0 &&
                    same_file(src_follow, dst_follow));
    if (same) {
        base::app_log("not %s %s: it is the destination itself", verb, printable(src));
        return false;
    }
    return true;
}

// Copies src into a new hidden entry of folder t->dir; *tmp gets its name.
// On failure nothing of it is left. Without sync nothing is flushed: the
// caller flushes the file system before the entry gets its name.
[[nodiscard]] bool copy_to_temp(Str src, Target* t, int depth, Copied* rec, std::string* tmp, bool sync = true) {
    Copy_Job job;
    job.buf = base::arena_array<char>(base::g_scratch, COPY_BUFFER);
    if (job.buf.empty()) return false;
    job.sync = sync;
    job.top_depth = depth;
    *tmp = std::string(temp_name());
    bool ok = copy_entry(job, AT_FDCWD, cstr(src), src, t->dir.fd, tmp->c_str(), depth, rec);
    // Best effort: the failure reported is the copy's; a part that cannot be
    // removed stays under its temporary name.
    if (!ok && job.made_top) (void)remove_tree(t->dir.fd, tmp->c_str(), 0);
    return ok;
}

}  // namespace

Op_Result move_into(Str src, Str dst) {
    base::Arena_Scope scratch(base::g_scratch);
    Op_Result res;
    Target t;
    if (!prepare(src, dst, "moving", CHECK_SOURCE, &t)) return res;
    std::string final_name;
    if (rename_free(AT_FDCWD, cstr(src), t.dir.fd, t.dir_path, t.name, t.is_dir, &final_name)) {
        fsync(t.dir.fd);
        res.ok = true;
        res.name = final_name;
        return res;
    }
    // Only another file system calls for a copy; any other failure of the
    // rename (no permission, a busy mount point ...) is final.
    if (errno != EXDEV) return res;
    Copied rec;
    std::string tmp;
    if (!copy_to_temp(src, &t, 0, &rec, &tmp)) return res;
    if (!rename_free(t.dir.fd, tmp.c_str(), t.dir.fd, t.dir_path, t.name, t.is_dir, &final_name)) {
        (void)remove_tree(t.dir.fd, tmp.c_str(), 0);  // best effort: the failure reported is the copy's
        return res;
    }
    res.name = final_name;
    // The copy must be on disk, name included, before the source goes.
    if (fsync(t.dir.fd) != 0) return res;
    res.ok = remove_copied_source(src, rec);
    return res;
}

Op_Result copy_into(Str src, Str dst) {
    base::Arena_Scope scratch(base::g_scratch);
    Op_Result res;
    Target t;
    if (!prepare(src, dst, "copying", CHECK_SOURCE, &t)) return res;
    Copied rec;
    std::string tmp, final_name;
    if (!copy_to_temp(src, &t, 0, &rec, &tmp)) return res;
    if (!rename_free(t.dir.fd, tmp.c_str(), t.dir.fd, t.dir_path, t.name, t.is_dir, &final_name)) {
        (void)remove_tree(t.dir.fd, tmp.c_str(), 0);  // best effort: the failure reported is the copy's
        return res;
    }
    fsync(t.dir.fd);
    res.ok = true;
    res.name = final_name;
    return res;
}

Op_Result link_into(Str src, Str dst) {
    base::Arena_Scope scratch(base::g_scratch);
    Op_Result res;
    Target t;
    if (!prepare(src, dst, "linking", CHECK_NAME, &t)) return res;
    const char* target = cstr(src);
    Free_Search f = free_search(t.dir_path, t.name, !t.is_dir);
    for (int k = f.first; k <= FREE_NAME_TRIES; k++) {
        Str cand = candidate(t.name, !t.is_dir, k);
        if (symlinkat(target, t.dir.fd, cstr(cand)) == 0) {
            res.ok = true;
            res.name = std::string(cand);
            free_found(f, k);
            return res;
        }
        if (errno != EEXIST) return res;
    }
    return res;
}

bool copy_tree(Str src, Str dst, int depth) {
    base::Arena_Scope scratch(base::g_scratch);
    Target t;
    if (!prepare(src, dst, "copying", CHECK_SOURCE, &t)) return false;
    Copied rec;
    std::string tmp;
    if (!copy_to_temp(src, &t, depth, &rec, &tmp)) return false;
    if (rename_noreplace(t.dir.fd, tmp.c_str(), t.dir.fd, cstr(t.name), t.is_dir) != 0) {
        (void)remove_tree(t.dir.fd, tmp.c_str(), 0);  // best effort: the failure reported is the copy's
        return false;
    }
    fsync(t.dir.fd);
    return true;
}

// ---- [drop] -----------------------------------------------------------------

namespace {

// Joining cleans the path, so a name of "." or ".." would turn into the
// Desktop folder itself or its parent.
bool usable_name(const std::string& name) { return name_ok(name) && name.find('/') == std::string::npos; }

// A copy of a drop that waits, under its temporary name, for the one flush
// that makes all copies of the drop durable, and then for its name.
struct Staged {
    const Pending_Drop* p = nullptr;  // its element of g_drop_pending
    std::string tmp;                  // its temporary name in the Desktop folder
    bool is_dir = false;              // a folder
    bool move = false;                // the source goes once the copy has its name
    Copied rec;                       // what was copied (for the removal of a move)
};

// Moving and copying many files one by one would flush the disk twice for
// each (the file, then its folder): a drop of ten thousand files would wait
// minutes on the disk alone. So every copy is made first, then one flush of
// the file system makes all of them durable, then each copy is renamed
// into place, one flush of the folder makes the names durable, and only
// then do moved sources go. Each file still has its data on disk before it
// appears under its name, and its source stays until then.
void drop_run_batched(bool move) {
    std::string desk(desktop_dir());
    std::vector<Staged> staged;
    bool renamed = false;  // a same-file-system move took its name already
    for (const Pending_Drop& p : g_drop_pending) {
        if (!usable_name(p.name)) continue;
        base::Arena_Scope scratch(base::g_scratch);
        Target t;
        if (!prepare(p.src, path_join(desk, p.name), move ? "moving" : "copying", CHECK_SOURCE, &t)) continue;
        if (move) {
            std::string final_name;
            if (rename_free(AT_FDCWD, cstr(p.src), t.dir.fd, t.dir_path, t.name, t.is_dir, &final_name)) {
                g_pending_place[final_name] = Cell{p.col, p.row};
                renamed = true;
                continue;
            }
            if (errno != EXDEV) continue;
        }
        Staged s;
        s.p = &p;
        s.is_dir = t.is_dir;
        s.move = move;
        if (copy_to_temp(p.src, &t, 0, &s.rec, &s.tmp, false)) staged.push_back(std::move(s));
    }
    if (staged.empty() && !renamed) return;
    Fd dir(open(desk.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) return;  // the copies stay hidden; nothing was lost
    bool flushed = staged.empty() || syncfs(dir.fd) == 0;
    std::vector<std::pair<const Staged*, std::string>> moved;  // copies of moves, by final name
    for (const Staged& s : staged) {
        base::Arena_Scope scratch(base::g_scratch);
        std::string final_name;
        if (!flushed || !rename_free(dir.fd, s.tmp.c_str(), dir.fd, desk, s.p->name, s.is_dir, &final_name)) {
            (void)remove_tree(dir.fd, s.tmp.c_str(), 0);  // best effort: the failure reported is the copy's
            continue;
        }
        if (s.move) moved.emplace_back(&s, std::move(final_name));
        else g_pending_place[final_name] = Cell{s.p->col, s.p->row};
    }
    // The names must be on disk before any source goes. As for a single
    // move, one whose source does not go counts as failed: no cell.
    if (fsync(dir.fd) != 0) return;
    for (const auto& [s, final_name] : moved) {
        base::Arena_Scope scratch(base::g_scratch);
        if (remove_copied_source(s->p->src, s->rec)) g_pending_place[final_name] = Cell{s->p->col, s->p->row};
    }
}

}  // namespace

void drop_run(File_Op op) {
    base::Arena_Scope scratch(base::g_scratch);
    std::unordered_map<std::string, int> free_names;
    g_free_names = &free_names;
    for (const Pending_Drop& p : g_drop_pending)
        if (!usable_name(p.name))
            base::app_log("not taking %s: \"%s\" is not a usable name", printable(p.src), printable(p.name));
    if (op == copy_into || op == move_into) {
        drop_run_batched(op == move_into);
    } else {
        for (const Pending_Drop& p : g_drop_pending) {
            base::Arena_Scope scratch(base::g_scratch);
            if (!usable_name(p.name)) continue;
            Op_Result r = op(p.src, path_join(desktop_dir(), p.name));
            // The cell goes with the name the entry really got.
            if (r.ok) g_pending_place[r.name] = Cell{p.col, p.row};
        }
    }
    g_free_names = nullptr;
    g_dirty = true;
}

// ---- [paths] (public) -------------------------------------------------------

Str path_clean(Str path) {
    bool absolute = path.starts_with('/');
    std::vector<Str> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == Str::npos) slash = path.size();
        Str part = path.substr(at, slash - at);
        at = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!absolute) parts.push_back(part);  // "/.." is "/"
            continue;
        }
        parts.push_back(part);
    }
    size_t len = absolute ? 1 : 0;
    for (Str p : parts) len += p.size() + 1;
    base::Span<char> out = base::arena_array<char>(base::g_scratch, len + 1);
    size_t n = 0;
    if (absolute) out[n++] = '/';
    for (size_t i = 0; i < parts.size(); i++) {
        if (i > 0) out[n++] = '/';
        for (char c : parts[i]) out[n++] = c;
    }
    if (n == 0) return ".";
    return Str(out.data(), n);
}

Str path_join(Str a, Str b) {
    base::Span<char> buf = base::arena_array<char>(base::g_scratch, a.size() + 1 + b.size());
    size_t n = 0;
    for (char c : a) buf[n++] = c;
    buf[n++] = '/';
    for (char c : b) buf[n++] = c;
    return path_clean(Str(buf.data(), n));
}

}  // namespace desktop
