// Thumbnails on fixture HOME folders: the cache folder, the FNV-1a name,
// sizes checked by ImageMagick's identify on images that ImageMagick made,
// made once per path and modification time, written whole or not at all
// (a full tmpfs), outside input bounded; and the scan that uses them with
// the icon lookup and the application-entry reader.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>

#include "apps/appdb/icons.h"
#include "apps/appdb/state.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/scan.h"
#include "apps/vitral_desktop/state.h"
#include "apps/vitral_desktop/thumbs.h"
#include "tests/apps/vitral_desktop/desk_fixture.h"

using namespace desktop;
using desk_test::write_text;
using rig::exists;
using rig::list_dir;

namespace {

// Returns the modification time in nanoseconds since the epoch, or -1 when the path cannot be
// examined. The cast comes before the multiplication so the product is 64-bit: 1700000000 s and
// 123456789 ns give 1700000000123456789. lstat does not follow links, so a symbolic link yields
// its own time and not its target's.
int64_t mtime_of(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return -1;
    return (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
}

// Fixture images, made once by ImageMagick for the whole program.
struct Images {
    // Stays empty when mkdtemp fails; the destructor relies on that to know whether there is a
    // folder to remove.
    std::string dir;
    // Turns true only when every convert command has exited with 0. Thumbs::SetUp checks it, so a
    // missing tool shows up there and not as odd failures in the tests.
    bool ok = false;
    Images() {
        char t[] = "/tmp/kelta-thumb-img-XXXXXX";
        if (!mkdtemp(t)) return;
        dir = t;
        // Opens a single quote that each command closes after the file name, as in
        // '/tmp/.../big.jpg'. A new command must bring its own closing quote.
        std::string d = "'" + dir + "/";
        std::string c = "/usr/bin/convert ";
        // The sources cover both sides of the 160-pixel limit, extreme proportions, several
        // formats and transparency. The chain stops at the first command that fails.
        ok = system((c + "-size 4000x3000 gradient:red-blue " + d + "big.jpg'").c_str()) == 0 &&
             system((c + "-size 100x50 gradient:yellow-green " + d + "small.png'").c_str()) == 0 &&
             system((c + "-size 10000x20 xc:orange " + d + "wide.png'").c_str()) == 0 &&
             system((c + "-size 1x1 xc:white " + d + "tiny.png'").c_str()) == 0 &&
             system((c + "-size 300x200 xc:purple " + d + "pic.gif'").c_str()) == 0 &&
             system((c + "-size 320x320 xc:teal " + d + "pic.bmp'").c_str()) == 0 &&
             system((c + "-size 64x32 xc:navy " + d + "pic.tga'").c_str()) == 0 &&
             system((c + "-size 40x40 xc:pink " + d + "pic.webp'").c_str()) == 0 &&
             system((c + "-size 200x100 xc:none -fill red -draw 'circle 50,50 50,10' " + d + "alpha.png'").c_str()) == 0;
        // A PNG cut short after its header: the size can be read, the pixels not.
        std::string png = rig::run_output("cat " + d + "small.png'");
        // The PNG signature takes 8 bytes and the IHDR chunk 25, so the first 33 bytes hold the
        // dimensions. Keeping 60 leaves them intact and cuts the data that follows.
        write_text(dir + "/cut.png", png.substr(0, 60));
        write_text(dir + "/garbage.jpg", "this is not a JPEG at all, only text\n");
        write_text(dir + "/empty.png", "");
    }
    // The one instance is a static, so this runs at program exit, after the tests that copy from
    // the folder.
    ~Images() {
        if (!dir.empty()) system(("rm -rf '" + dir + "'").c_str());
    }
    std::string operator()(const char* name) const { return dir + "/" + name; }
};

// The images are built on the first call and shared from then on. Tests get them const and work on
// copies, so no test can spoil a source for the next one.
const Images& images() {
    static Images img;
    return img;
}

struct Thumbs : desk_test::Desk {
    std::string cache() const { return home + "/.cache/kelta/desktop-thumbs"; }
    // A copy of a fixture image in the fixture HOME.
    std::string copy(const char* name, const char* as = nullptr) {
        // cp is run without -p, so the copy gets a fresh modification time. Callers therefore take
        // mtime_of the copy, never of the fixture image.
        std::string to = home + "/" + (as ? as : name);
        system(("cp '" + images()(name) + "' '" + to + "'").c_str());
        return to;
    }
    // The base fixture is set up first. If the images are not there, the fatal assertion ends
    // SetUp and GoogleTest skips the test body, though TearDown still runs.
    void SetUp() override {
        desk_test::Desk::SetUp();
        ASSERT_TRUE(images().ok) << "ImageMagick could not make the fixture images";
        appdb::state_reset();
    }
    // Undoes SetUp in reverse order: the appdb state first, the base fixture last.
    void TearDown() override {
        appdb::state_reset();
        desk_test::Desk::TearDown();
    }
};

// The empty string must give the FNV-1a offset basis, since no byte has been mixed in. Chaining
// works because the hash takes one byte at a time and has no closing step, so a result can serve
// as the next starting value.
TEST(Fnv, Published_Vectors) {
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325u);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cu);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8u);
    // Continuing a hash is hashing the concatenation.
    EXPECT_EQ(fnv1a64("bar", fnv1a64("foo")), fnv1a64("foobar"));
}

TEST_F(Thumbs, Name_Is_The_Hash_Of_Path_And_Time) {
    const std::string path = "/home/u/Desktop/photo.png";
    const int64_t mtime = 1700000000123456789;
    std::string bytes = path;
    // The time goes in as eight bytes, lowest first, whatever the byte order of the machine; for
    // this mtime the first byte appended is 0x15. Another order or width would rename every cached
    // thumbnail.
    for (int i = 0; i < 8; i++) bytes += (char)(uint8_t)((uint64_t)mtime >> (8 * i));
    char want[32];
    snprintf(want, sizeof want, "/%016" PRIx64 ".png", fnv1a64(bytes));
    EXPECT_EQ(std::string(thumb_path(path, mtime)), cache() + want);
    // Zero-padded to 16 digits, lower case.
    std::string name(thumb_path(path, 0));
    name = name.substr(name.rfind('/') + 1);
    // 16 hex digits plus the four characters of ".png". A time of 0 is used here only to get a
    // name; no file is needed for that.
    EXPECT_EQ(name.size(), 20u);
    // The first character outside the lower-case hex set must be the dot at index 16; an
    // upper-case digit or a space used as padding would be found earlier.
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 16u);
    // One nanosecond is enough to change the name, so two saves within the same second do not
    // share a thumbnail.
    EXPECT_NE(thumb_path(path, mtime), thumb_path(path, mtime + 1));
    EXPECT_NE(thumb_path(path, mtime), thumb_path(path + "x", mtime));
}

TEST_F(Thumbs, Cache_Folder_From_The_Environment) {
    struct Case {
        const char* xdg;   // nullptr: unset
        const char* home;  // nullptr: unset
        std::string want;
    };
    // An empty XDG_CACHE_HOME counts as unset and falls back to HOME. With both unset the path
    // starts at the root, and with XDG_CACHE_HOME set a missing HOME does not matter.
    const Case CASES[] = {
        {"/x/cache", "/h", "/x/cache/kelta/desktop-thumbs"},
        {"", "/h", "/h/.cache/kelta/desktop-thumbs"},
        {nullptr, "/h", "/h/.cache/kelta/desktop-thumbs"},
        {nullptr, nullptr, "/.cache/kelta/desktop-thumbs"},
        {"/x", nullptr, "/x/kelta/desktop-thumbs"},
    };
    for (const Case& c : CASES) {
        env.set("XDG_CACHE_HOME", c.xdg);
        env.set("HOME", c.home);
        EXPECT_EQ(std::string(thumb_dir()), c.want) << (c.xdg ? c.xdg : "(unset)");
    }
    // Thumbnails land there, the folders made on the way.
    env.set("HOME", home.c_str());
    std::string src = copy("small.png");
    const std::string xdg = home + "/xdg";
    // Source and time are the same in all three rounds, so the file name is too and only the
    // folder can differ. The last two rounds share cache(), so the third is handed the thumbnail
    // the second made.
    const std::pair<const char*, std::string> MADE[] = {
        {xdg.c_str(), xdg + "/kelta/desktop-thumbs"}, {"", cache()}, {nullptr, cache()}};
    for (auto& [value, dir] : MADE) {
        env.set("XDG_CACHE_HOME", value);
        std::string t(make_thumb(src, mtime_of(src)));
        EXPECT_EQ(t.substr(0, t.rfind('/')), dir) << (value ? value : "(unset)");
        EXPECT_TRUE(exists(t));
    }
}

TEST_F(Thumbs, Sizes_By_Identify) {
    struct Case {
        const char* image;
        const char* size;  // of the thumbnail
    };
    // The longer side is brought down to 160 and the other follows, rounded down but never below
    // 1: 300x200 gives 200*160/300 = 106, and 10000x20 gives 0.32, raised to 1. Images already
    // within 160x160 keep their size.
    const Case CASES[] = {
        {"big.jpg", "160x120"}, {"small.png", "100x50"}, {"wide.png", "160x1"}, {"tiny.png", "1x1"},
        {"pic.gif", "160x106"}, {"pic.bmp", "160x160"}, {"pic.tga", "64x32"}, {"alpha.png", "160x80"},
    };
    for (const Case& c : CASES) {
        std::string src = copy(c.image);
        std::string t(make_thumb(src, mtime_of(src)));
        ASSERT_FALSE(t.empty()) << c.image;
        EXPECT_EQ(t, std::string(thumb_path(src, mtime_of(src))));
        EXPECT_EQ(rig::run_output("/usr/bin/identify -format '%wx%h' '" + t + "'"), c.size) << c.image;
        // 8-bit RGBA: bit depth and colour type of the IHDR chunk.
        std::string png = desk_test::read_text(t);
        // Must be fatal, as bytes 24 and 25 are read next. They follow the 8-byte signature, 4 of
        // chunk length, 4 of chunk type, 4 of width and 4 of height; colour type 6 means RGB with
        // alpha.
        ASSERT_GT(png.size(), 26u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
        EXPECT_EQ((int)(uint8_t)png[24], 8) << c.image;
        EXPECT_EQ((int)(uint8_t)png[25], 6) << c.image;
    }
    // The transparent corner stays transparent, the circle is red.
    std::string t(make_thumb(home + "/alpha.png", mtime_of(home + "/alpha.png")));
    EXPECT_EQ(rig::run_output("/usr/bin/convert '" + t + "' -format '%[fx:int(255*a)]' info:"), "0");
    // The circle's centre at 50,50 in the 200x100 source lands at 40,40 once scaled by 160/200, so
    // this pixel is well inside the red area.
    EXPECT_EQ(rig::run_output("/usr/bin/convert '" + t + "[1x1+40+40]' -format '%[fx:int(255*r)] %[fx:int(255*a)]' info:"),
              "255 255");
    // alpha.png was asked for twice with the same path and time, which must not add a ninth file.
    EXPECT_EQ(list_dir(cache()).size(), 8u) << "one file per image, no temporary files";
}

TEST_F(Thumbs, Made_Once_Per_Path_And_Time) {
    std::string src = copy("small.png");
    int64_t m = mtime_of(src);
    std::string t(make_thumb(src, m));
    ASSERT_FALSE(t.empty());
    struct stat first;
    ASSERT_EQ(stat(t.c_str(), &first), 0);
    // The cached file is trusted whatever it holds.
    write_text(t, "");
    // The file was just emptied, so getting the same path back while it stays empty shows that the
    // existing file was reused and not written again.
    EXPECT_EQ(std::string(make_thumb(src, m)), t);
    EXPECT_EQ(desk_test::read_text(t), "");

    // A new modification time, or a new name, gives a second file; the old stays.
    std::string t2(make_thumb(src, m + 1000));
    // The source on disk still has time m; the name follows the time passed in, not one read from
    // the file.
    EXPECT_NE(t2, t);
    // The right size shows that this thumbnail was decoded from the source, since the first cached
    // file is now empty.
    EXPECT_EQ(rig::run_output("/usr/bin/identify -format '%wx%h' '" + t2 + "'"), "100x50");
    std::string moved = home + "/renamed.png";
    // A rename keeps the modification time, so m is still right for the new path and only the path
    // differs.
    ASSERT_EQ(rename(src.c_str(), moved.c_str()), 0);
    std::string t3(make_thumb(moved, m));
    EXPECT_NE(t3, t);
    EXPECT_EQ(list_dir(cache()).size(), 3u);
    EXPECT_TRUE(exists(t));
}

TEST_F(Thumbs, No_Thumbnail_And_No_File_For_Bad_Input) {
    alarm(20);  // a read that blocks ends the test instead of hanging it
    // Each name fails differently: pixel data missing, text under an image extension, no bytes at
    // all, and a valid image in a format that gets no thumbnail.
    const char* const BAD[] = {"cut.png", "garbage.jpg", "empty.png", "pic.webp"};
    for (const char* name : BAD) {
        std::string src = copy(name);
        EXPECT_EQ(std::string(make_thumb(src, mtime_of(src))), "") << name;
    }
    std::string fifo = home + "/pipe.png";
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here; this
    // is the case the alarm is for.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_EQ(std::string(make_thumb(fifo, mtime_of(fifo))), "");
    EXPECT_EQ(std::string(make_thumb(home + "/missing.png", 0)), "");
    std::string folder = home + "/folder.png";
    mkdir(folder.c_str(), 0755);
    EXPECT_EQ(std::string(make_thumb(folder, mtime_of(folder))), "");
    // A header that claims more pixels than are ever decoded.
    std::string huge = desk_test::read_text(images()("small.png"));
    // Width and height are big-endian 32-bit numbers at offsets 16 and 20, so 00 00 7f ff reads as
    // 32767. Together they claim 1,073,676,289 pixels, over 4 GB at four bytes each, from a tiny
    // file.
    huge[16] = 0, huge[17] = 0, huge[18] = (char)0x7f, huge[19] = (char)0xff;  // width 32767
    huge[20] = 0, huge[21] = 0, huge[22] = (char)0x7f, huge[23] = (char)0xff;  // height 32767
    write_text(home + "/huge.png", huge);
    EXPECT_EQ(std::string(make_thumb(home + "/huge.png", 1)), "");
    EXPECT_EQ(list_dir(cache()), std::vector<std::string>{});
    // The timer belongs to the process, not the test. Left running, its SIGALRM would end the
    // whole program during some later test.
    alarm(0);
}

// A regular file in the middle of the path makes mkdir fail even for root, which removing write
// permission would not.
TEST_F(Thumbs, Cache_Folder_Cannot_Be_Made) {
    write_text(home + "/blocker", "a file where a folder should be");
    env.set("XDG_CACHE_HOME", (home + "/blocker").c_str());
    std::string src = copy("small.png");
    EXPECT_EQ(std::string(make_thumb(src, mtime_of(src))), "");
}

// A full disk: the thumbnail is not there at all (no truncated file that
// would be trusted from then on), nor any temporary file; once there is
// room the next attempt makes it.
TEST_F(Thumbs, Full_Disk_Leaves_No_Truncated_File) {
    std::string mnt = home + "/full";
    mkdir(mnt.c_str(), 0755);
    // Mounting needs privileges, so the test is skipped rather than failed without them.
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=512k,mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    // A local object unmounts on every way out of the test, including a failed ASSERT, and before
    // TearDown runs. MNT_DETACH lets it succeed even if something still has a file open there.
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{mnt};
    env.set("XDG_CACHE_HOME", mnt.c_str());
    std::string dir = mnt + "/kelta/desktop-thumbs";
    // The folders are made while there is still room, so the later failure comes from writing the
    // thumbnail and not from creating its folder.
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    // Fill the file system, leaving a few hundred bytes: the PNG, whose
    // noise does not compress, cannot fit.
    system(("/usr/bin/convert -size 160x160 xc: +noise Random '" + home + "/noise.png'").c_str());
    std::string src = home + "/noise.png";
    ASSERT_TRUE(exists(src));
    system(("dd if=/dev/zero of='" + mnt + "/filler' bs=1k count=1000 2>/dev/null").c_str());
    // dd asked for 1000k on a 512k file system and stopped when it was full. The source lies
    // outside that mount, so it can still be read.
    EXPECT_EQ(std::string(make_thumb(src, mtime_of(src))), "");
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{});
    unlink((mnt + "/filler").c_str());
    // Same path and time as the failed attempt: had that one left anything under the final name,
    // it would be returned here instead of a 160x160 picture.
    std::string t(make_thumb(src, mtime_of(src)));
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(rig::run_output("/usr/bin/identify -format '%wx%h' '" + t + "'"), "160x160");
}

// ---- the scan with the real lookups -----------------------------------------

struct Scan_Icons : Thumbs {
    std::string desk() const { return home + "/Desktop"; }
    // Looks up by file name, not by label: "missing.desktop" finds the item labelled "Ghost". The
    // result is nullptr if there is no match, and otherwise points into g_items, so look it up
    // again after another scan.
    const Item* find(const std::string& name) const {
        for (const Item& it : g_items)
            if (it.name == name) return &it;
        return nullptr;
    }
};

// Each desktop entry takes a different route to its icon: a thumbnail, a generic icon by type, a
// theme icon, a rendered SVG, or none.
TEST_F(Scan_Icons, Items_Get_Thumbnails_Icons_And_Entries) {
    mkdir(desk().c_str(), 0755);
    system(("cp '" + images()("big.jpg") + "' '" + desk() + "/Photo.JPG'").c_str());
    system(("cp '" + images()("cut.png") + "' '" + desk() + "/broken.png'").c_str());
    system(("cp '" + images()("garbage.jpg") + "' '" + desk() + "/bad.tga'").c_str());
    write_text(desk() + "/notes.txt", "x");
    write_text(desk() + "/run.sh", "x");
    mkdir((desk() + "/Games.desktop").c_str(), 0755);
    write_text(desk() + "/editor.desktop", "[Desktop Entry]\nType=Application\nName=Editor\nExec=gvim %F\nIcon=gvim\n");
    write_text(desk() + "/vector.desktop", "[Desktop Entry]\nType=Application\nName=Vector\nExec=vec\nIcon=kelta-vec\n");
    write_text(desk() + "/missing.desktop", "[Desktop Entry]\nType=Application\nName=Ghost\nExec=ghost\nIcon=no-such\n");
    write_text(desk() + "/evil.desktop",
               "[Desktop Entry]\nType=Application\nName=Evil\nExec=e\nIcon=../../../../../../../../tmp/kelta-evil\n");
    write_text(desk() + "/hidden.desktop", "[Desktop Entry]\nType=Application\nName=H\nExec=h\nHidden=true\n");
    system(("mkdir -p '" + home + "/.local/share/icons/hicolor/scalable/apps'").c_str());
    write_text(home + "/.local/share/icons/hicolor/scalable/apps/kelta-vec.svg",
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><rect width=\"8\" height=\"8\"/></svg>");

    for (const char* e : {"editor", "vector", "missing", "evil", "hidden"})  // trusted launchers
        chmod((desk() + "/" + e + ".desktop").c_str(), 0755);
    scan_desktop();
    // Three image names, two text files, one folder and five launchers. The entry with Hidden=true
    // is counted too.
    ASSERT_EQ(g_items.size(), 11u);
    const Item* photo = find("Photo.JPG");
    ASSERT_NE(photo, nullptr);
    // The scan must use the link's own time in nanoseconds, as mtime_of does, or the two names
    // would differ. The upper-case extension also has to be recognised.
    EXPECT_EQ(photo->icon, std::string(thumb_path(photo->path, mtime_of(photo->path))));
    EXPECT_EQ(rig::run_output("/usr/bin/identify -format '%wx%h' '" + photo->icon + "'"), "160x120");
    // These exact paths need the Adwaita and hicolor icons installed on the test machine. An image
    // that cannot be decoded falls back to the generic image icon.
    EXPECT_EQ(find("broken.png")->icon, "/usr/share/icons/Adwaita/48x48/mimetypes/image-x-generic.png");
    EXPECT_EQ(find("bad.tga")->icon, "/usr/share/icons/Adwaita/48x48/mimetypes/text-x-generic.png");
    EXPECT_EQ(find("notes.txt")->icon, "/usr/share/icons/Adwaita/48x48/mimetypes/text-x-generic.png");
    EXPECT_EQ(find("run.sh")->icon, "/usr/share/icons/Adwaita/48x48/mimetypes/text-x-script.png");
    EXPECT_EQ(find("Games.desktop")->icon, "/usr/share/icons/Adwaita/48x48/places/folder.png");
    const Item* editor = find("editor.desktop");
    EXPECT_EQ(editor->label, "Editor");
    // The %F field code of the Exec line is gone from the command.
    EXPECT_EQ(editor->exec, "gvim");
    EXPECT_EQ(editor->icon, "/usr/share/icons/hicolor/48x48/apps/gvim.png");
    const Item* vec = find("vector.desktop");
    // The theme's PNG for gvim is used where it lies, while the SVG is turned into a PNG in the
    // cache, drawn at 64x64 although it declares 8x8.
    EXPECT_EQ(vec->icon, home + "/.cache/kelta/icons/kelta-vec.png");
    EXPECT_EQ(rig::run_output("/usr/bin/identify -format '%wx%h' '" + vec->icon + "'"), "64x64");
    EXPECT_EQ(find("missing.desktop")->label, "Ghost");
    EXPECT_EQ(find("missing.desktop")->icon, "");
    // Its Icon value climbs eight levels and then enters /tmp. It must give no icon, and the check
    // below makes sure no PNG was written at that place either.
    EXPECT_EQ(find("evil.desktop")->icon, "");
    EXPECT_FALSE(exists("/tmp/kelta-evil.png"));
    // With Hidden=true the item stays, but takes nothing from the entry: the label is the file
    // name and there is no command.
    EXPECT_EQ(find("hidden.desktop")->label, "hidden.desktop");
    EXPECT_EQ(find("hidden.desktop")->exec, "");

    // A second scan finds the same pictures without making any.
    std::string photo_icon = photo->icon;
    std::vector<std::string> before = list_dir(cache());
    scan_desktop();
    EXPECT_EQ(list_dir(cache()), before);
    EXPECT_EQ(find("Photo.JPG")->icon, photo_icon);
}

}  // namespace
