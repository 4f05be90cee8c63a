// InputFile: what it refuses to open and with which message (anything that is
// no plain file at once, never waiting on it), and the reads, skips and seeks
// the readers rely on, across the edges of its buffer.
#include "pixoran/imaging/input_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "pixoran/core/errors.h"
#include "test_util.h"

namespace pixoran {
namespace {

namespace fs = std::filesystem;

// The message of opening `path`, "" when it opens.
std::string OpenFailure(const std::string& path) {
    try {
        InputFile file(path);
    } catch (const EFOpenError& e) {
        return e.what();
    }
    return "";
}

class InputFileOpenTest : public ::testing::Test {
  protected:
    std::string Expected(const std::string& shown, const std::string& cause) {
        return "Cannot open file \"" + shown + "\". " + cause;
    }
    test::TempDir dir;
    std::string d = dir.Path().string();
};

TEST_F(InputFileOpenTest, RefusalsNameTheTidyPathAndTheCause) {
    test::WriteFile(dir / "plain.bmp", "BM");
    fs::create_directory(dir / "folder.png");
    ASSERT_EQ(::mkfifo((dir / "pipe.gif").c_str(), 0644), 0);
    fs::create_symlink("pipe.gif", dir / "to-pipe.gif");
    fs::create_symlink("missing.png", dir / "dangling.png");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir / "socket.png";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {d + "/plain.bmp", ""},
        {d + "/missing.png", Expected(d + "/missing.png", "No such file or directory")},
        {d + "/./sub/../missing.png", Expected(d + "/missing.png", "No such file or directory")},
        {d + "/dangling.png", Expected(d + "/dangling.png", "No such file or directory")},
        {d + "/plain.bmp/x.png", Expected(d + "/plain.bmp/x.png", "Not a directory")},
        {d + "/folder.png", Expected(d + "/folder.png", "Is a directory")},
        {d + "/folder.png/../pipe.gif", Expected(d + "/pipe.gif", "Is a named pipe")},
        {d + "/to-pipe.gif", Expected(d + "/to-pipe.gif", "Is a named pipe")},
        {socketPath, Expected(socketPath, "Is a socket")},
        {"/dev/null", Expected("/dev/null", "Is a device")},
        {"", "Cannot open file \"\". No such file or directory"},
    };
    // A pipe must be refused at once; should it wait for a writer instead,
    // opening its other end frees the test, which then fails.
    auto opening = std::async(std::launch::async, [&] {
        std::vector<std::string> messages;
        for (const Case& c : cases) messages.push_back(OpenFailure(c.path));
        return messages;
    });
    if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "opening a named pipe waits for a writer";
        const int writer = ::open((dir / "pipe.gif").c_str(), O_WRONLY);
        opening.wait();
        ::close(writer);
    }
    const std::vector<std::string> messages = opening.get();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(messages[i], cases[i].message) << cases[i].path;
    ::close(sock);
}

TEST_F(InputFileOpenTest, UnreadableFileIsRefused) {
    const std::string path = dir / "secret.png";
    test::WriteFile(path, "x");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
    EXPECT_EQ(test::RunUnprivileged([&] {
                  const std::string message = OpenFailure(path);
                  return message == Expected(path, "Permission denied") ? "" : message;
              }),
              "");
}

// --- Reading ------------------------------------------------------------------------------

// Bytes whose value tells their position, across more than two buffers.
class InputFileReadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bytes.resize(150001);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
        test::WriteFile(path, bytes);
    }
    std::string At(uint64_t position, size_t size) { return bytes.substr(position, size); }

    test::TempDir dir;
    std::string path = dir / "data.bin";
    std::string bytes;
};

TEST_F(InputFileReadTest, PiecesOfAnySizeGiveTheFileInOrder) {
    // Small pieces inside the buffer, pieces across its edge, a piece larger
    // than the buffer (read straight into the caller's memory), then the end.
    for (const size_t piece : {size_t{1}, size_t{13}, size_t{4096}, size_t{65535}, size_t{70000}}) {
        InputFile file(path);
        EXPECT_EQ(file.Size(), bytes.size());
        std::string got;
        std::vector<char> buffer(piece);
        while (file.Remaining() > 0) {
            const size_t want = std::min<uint64_t>(piece, file.Remaining());
            file.Read(buffer.data(), want);
            got.append(buffer.data(), want);
            EXPECT_EQ(file.Position(), got.size());
        }
        EXPECT_TRUE(got == bytes) << "pieces of " << piece;
        EXPECT_EQ(file.ReadSome(buffer.data(), piece), 0u);
    }
}

TEST_F(InputFileReadTest, ReadingPastTheEnd) {
    InputFile file(path);
    file.Seek(bytes.size() - 10);
    char buffer[100];
    EXPECT_THROW(file.Read(buffer, 11), EReadError);
    file.Seek(bytes.size() - 10);
    EXPECT_EQ(file.ReadSome(buffer, sizeof buffer), 10u);
    EXPECT_EQ(std::string(buffer, 10), At(bytes.size() - 10, 10));
    EXPECT_EQ(file.Remaining(), 0u);
    // A seek past the end is allowed; the next read comes up short.
    file.Seek(bytes.size() + 5);
    EXPECT_EQ(file.Remaining(), 0u);
    EXPECT_EQ(file.ReadSome(buffer, sizeof buffer), 0u);
    EXPECT_THROW(file.Read(buffer, 1), EReadError);
    file.Read(buffer, 0);  // nothing asked, nothing missing
}

TEST_F(InputFileReadTest, SkipAndSeek) {
    struct Move {
        const char* what;
        bool seek;          // else skip
        uint64_t value;     // position for a seek, distance for a skip
        uint64_t position;  // where the next read starts
    } moves[] = {
        // Each move is followed by a read of 8 bytes.
        {"skip inside the buffer", false, 100, 100},
        {"skip beyond the buffer", false, 70000, 70108},
        {"seek back inside the buffer", true, 70110, 70110},
        {"seek back before the buffer", true, 5, 5},
        {"seek forward far", true, 140000, 140000},
        {"skip to the very end", false, 9993, 150001},
    };
    InputFile file(path);
    char buffer[8];
    for (const Move& m : moves) {
        if (m.seek)
            file.Seek(m.value);
        else
            file.Skip(m.value);
        EXPECT_EQ(file.Position(), m.position) << m.what;
        const size_t got = file.ReadSome(buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, got), At(m.position, sizeof buffer)) << m.what;
    }
    // A skip beyond the end fails and moves nothing.
    file.Seek(150000);
    EXPECT_THROW(file.Skip(2), EReadError);
    EXPECT_EQ(file.Position(), 150000u);
    EXPECT_THROW(file.Skip(UINT64_MAX), EReadError);
}

TEST(InputFileEmptyTest, EmptyFileHasNothingToRead) {
    test::TempDir dir;
    test::WriteFile(dir / "empty.png", "");
    InputFile file(dir / "empty.png");
    char byte;
    EXPECT_EQ(file.Size(), 0u);
    EXPECT_EQ(file.ReadSome(&byte, 1), 0u);
    EXPECT_THROW(file.Read(&byte, 1), EReadError);
    EXPECT_NO_THROW(file.Skip(0));
    EXPECT_THROW(file.Skip(1), EReadError);
}

}  // namespace
}  // namespace pixoran
