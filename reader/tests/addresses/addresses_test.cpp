// Addresses from the link window: the e-mail rework, the checks in their order, the log's
// masked password, and the desktop's refusal reported from the opening thread.
#include "app/addresses.h"

#include "support/fake_program.h"
#include "support/log_capture.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "sys/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <vector>
#include <string>

namespace {

using app::UrlError;
using Kind = UrlError::Kind;

struct Case {
    std::string shown;
    std::string prepared;           // when accepted
    std::optional<UrlError> error;  // when refused
    std::string shown_error;        // its French text
};

std::vector<Case> cases() {
    const std::string base = "https://example.org/";
    return {
        {base + std::string(2048 - base.size(), 'a'), base + std::string(2048 - base.size(), 'a'), {}, ""},
        // Over the limit wins over everything else wrong with it.
        {"ftp://x y" + std::string(2040, 'a'), "", UrlError{Kind::TooLong, {}, 0}, "adresse de plus de 2048 caractères"},
        // Scalars are counted, not bytes: 2048 with a two-byte one among them.
        {base + std::string(2047 - base.size(), 'a') + "é", base + std::string(2047 - base.size(), 'a') + "é", {}, ""},
        {"MAILTO:a@b.fr?Subject=Hi&x=1#frag ment", "MAILTO:a@b.fr?Subject=Hi", {}, ""},
        {"mailto:a@b.fr?x=1&y", "mailto:a@b.fr", {}, ""},
        {"mailto:a@b.fr?%73ubject=z&BODY=w&cc", "mailto:a@b.fr?%73ubject=z&BODY=w&cc", {}, ""},
        {"mailto:a@b.fr?%7ubject=z", "mailto:a@b.fr", {}, ""},
        {"mailto:a@b.fr#a b", "mailto:a@b.fr", {}, ""},
        {"https://b.fr#a b", "", UrlError{Kind::SpaceOrControl, {}, 0}, "adresse avec un espace ou un caractère de contrôle"},
        {"https://b.fr/\u00a0", "", UrlError{Kind::SpaceOrControl, {}, 0}, "adresse avec un espace ou un caractère de contrôle"},
        {"https://b.fr/\x7f", "", UrlError{Kind::SpaceOrControl, {}, 0}, "adresse avec un espace ou un caractère de contrôle"},
        {"https://b.fr/\u2028", "", UrlError{Kind::SpaceOrControl, {}, 0}, "adresse avec un espace ou un caractère de contrôle"},
        // The nine characters come after white space, the first met wins.
        {"https://b.fr/|\"", "", UrlError{Kind::Character, {}, U'|'}, "adresse avec le caractère « | »"},
        {"https://b.fr/{x} y", "", UrlError{Kind::SpaceOrControl, {}, 0}, "adresse avec un espace ou un caractère de contrôle"},
        {":x", "", UrlError{Kind::Scheme, {}, 0}, "adresse sans protocole"},
        {"example.org", "", UrlError{Kind::Scheme, {}, 0}, "adresse sans protocole"},
        {"ftp://b.fr/", "", UrlError{Kind::Scheme, "ftp", 0}, "protocole « ftp » non ouvert"},
        {"-https://b.fr/", "", UrlError{Kind::Scheme, "-https", 0}, "protocole « -https » non ouvert"},
        {"HTTPS://B.FR/", "HTTPS://B.FR/", {}, ""},
        {"tel:+33123456789", "tel:+33123456789", {}, ""},
        // Characters a shell would act on pass: the address is never given to one.
        {"https://x/a?b=$(touch$IFS$9p);c&d='e'*!", "https://x/a?b=$(touch$IFS$9p);c&d='e'*!", {}, ""},
    };
}

TEST(Addresses, PreparationAndChecks) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.shown.substr(0, 60));
        const auto got = app::prepare_address(c.shown);
        if (c.error) {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error(), *c.error);
            EXPECT_EQ(got.error().fmt(), c.shown_error);
        } else {
            ASSERT_TRUE(got.ok()) << got.error().fmt();
            EXPECT_EQ(*got, c.prepared);
        }
    }
}

TEST(Addresses, ShellErrorText) {
    EXPECT_EQ((UrlError{Kind::Shell, "ShellExecuteW: 31", 0}).fmt(), "le système n’a pas pu l’ouvrir : ShellExecuteW: 31");
}

TEST(Addresses, PasswordMaskedForTheLog) {
    const std::pair<std::string, std::string> table[] = {
        {"https://ann:secret@host/p?q#f", "https://ann:***@host/p?q#f"},
        {"http://ann:s@c:ret@host", "http://ann:***@host"},
        {"https://ann@host/a:b@c", "https://ann@host/a:b@c"},
        {"https://host/x:y@z", "https://host/x:y@z"},
        {"mailto:a:b@c", "mailto:a:b@c"},
        {"no address", "no address"},
    };
    for (const auto& [in, want] : table) EXPECT_EQ(app::masked_address(in), want) << in;
}

class OpenWorker : public ::testing::Test {
protected:
    fixtures::TempDir dir{"qr-open-url"};
    fixtures::ScopedEnv path{"PATH", dir.path.string() + ":/usr/bin:/bin"};
    fixtures::LogCapture log;
};

TEST_F(OpenWorker, RefusalIsLoggedMaskedAndShownAsClicked) {
    fixtures::write_program(dir.path, "xdg-open", "exit 3");
    auto [sender, receiver] = sys::channel<std::string>();
    int repaints = 0;
    app::shell_open_worker("https://u:pw@b.fr/", "https://u:pw@b.fr/#x", std::move(sender), [&] { ++repaints; });
    const std::string reason = "le système n’a pas pu l’ouvrir : ShellExecuteW: 31";
    EXPECT_EQ(log.lines(), std::vector<std::string>{"URL https://u:***@b.fr/#x not opened: " + reason});
    const auto got = receiver.try_recv();
    ASSERT_EQ(got.status, sys::RecvStatus::Value);
    EXPECT_EQ(*got.value, "https://u:pw@b.fr/#x : " + reason);
    EXPECT_EQ(repaints, 1);
}

TEST_F(OpenWorker, SuccessSaysNothing) {
    const auto args = dir.path / "args";
    fixtures::write_program(dir.path, "xdg-open", "printf '%s\\0' \"$@\" > '" + args.string() + "'");
    auto [sender, receiver] = sys::channel<std::string>();
    int repaints = 0;
    app::shell_open_worker("mailto:a@b.fr", "MAILTO:a@b.fr?x=1", std::move(sender), [&] { ++repaints; });
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(receiver.try_recv().status, sys::RecvStatus::Disconnected);
    EXPECT_EQ(repaints, 0);
    EXPECT_EQ(fixtures::read_bytes(args), std::string("mailto:a@b.fr") + '\0');
}

TEST_F(OpenWorker, ClosedWindowEndsTheThreadQuietly) {
    fixtures::ScopedEnv none("PATH", dir.path.string());  // no xdg-open at all: 31
    auto [sender, receiver] = sys::channel<std::string>();
    { auto gone = std::move(receiver); }
    std::atomic<int> repaints = 0;
    auto started = sys::spawn_thread("open-url", [s = std::move(sender), &repaints]() mutable {
        app::shell_open_worker("https://a/", "https://a/", std::move(s), [&] { ++repaints; });
    });
    ASSERT_TRUE(started.ok());
    started.thread.join();
    EXPECT_EQ(repaints.load(), 1);
    EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
