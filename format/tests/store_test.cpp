// The paged record store: page hand-out, limits, sealing, closing, traces,
// forgetting, and a randomized run against a plain model of the records.
#include "store/store.h"

#include "deflate/deflate.h"
#include "texts.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using store::Bytes;
using store::OpenRecord;
using store::ProgramError;
using store::Store;
using store::StoreTrace;
using store::TraceOp;

// Records a non-fatal failure if the store refuses to reopen record n, then still takes the
// result's value, so callers get an open record to pass to write, seal and close.
OpenRecord reopen(Store& s, std::uint16_t n) {
    auto r = s.reopen(n);
    EXPECT_TRUE(r.ok());
    return r.value();
}

// Returns 0 on failure, which is also a valid record number; callers that compare the result with
// an expected index still catch a failed create.
std::uint16_t create(Store& s, std::uint32_t size) {
    auto r = s.create(size);
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.value() : 0;
}

// Every page is owned once: by the free stack or by one live record (forgotten pages by nobody).
void check_pages(const Store& s) {
    // One counter per page the store knows of; at() throws if a free stack or record names a page
    // number at or past page_count.
    std::vector<int> seen(s.page_count(), 0);
    for (auto p : s.free_pages()) ++seen.at(p);
    for (std::size_t n = 0; n < s.record_count(); ++n) {
        const auto& r = s.record(static_cast<std::uint16_t>(n));
        for (auto p : r.pages) {
            // A forgotten record keeps its page list, but each of those pages must be marked
            // forgotten and is not counted.
            if (r.forgotten) {
                ASSERT_TRUE(s.page_forgotten(p));
            } else {
                ++seen.at(p);
            }
        }
    }
    // A count of 0 means a page is neither free nor owned, and 2 or more means it is shared; both
    // fail unless the page is forgotten, which must have count 0.
    for (std::uint32_t p = 0; p < seen.size(); ++p) {
        if (s.page_forgotten(p)) {
            ASSERT_EQ(seen[p], 0) << "forgotten page " << p << " is in use";
        } else {
            ASSERT_EQ(seen[p], 1) << "page " << p << " is free or owned " << seen[p] << " times";
        }
    }
}

// Returns the ProgramError message so tests can compare exact text; any other exception passes
// through, and a call that throws nothing yields the fixed sentinel string.
std::string program_error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const ProgramError& e) {
        return e.what();
    }
    return "(no program error)";
}

// A new store starts with 1024 free pages; 1025 size-0 creates take pages 0..1024 in order, so the
// 1025th forces a second 1024-page chunk (2048 pages, 1023 free), with page 1025 on top of the
// free stack as the next to hand out.
TEST(Store, PagesAreHandedOutInOrderAndInChunks) {
    Store s;
    EXPECT_EQ(s.free_pages().size(), 1024u);
    for (std::uint32_t i = 0; i < 1025; ++i) {
        ASSERT_EQ(create(s, 0), i);
        ASSERT_EQ(s.record(static_cast<std::uint16_t>(i)).pages, std::vector<std::uint32_t>{i});
    }
    EXPECT_EQ(s.page_count(), 2048u);
    EXPECT_EQ(s.free_pages().size(), 1023u);
    EXPECT_EQ(s.free_pages().back(), 1025u);

    // A size-0 record still owns its page and reads as nothing.
    EXPECT_EQ(s.record(0).length, 0u);
    EXPECT_TRUE(s.read_record(0).empty());
    // A record of zeros holds no page buffer.
    const auto n = create(s, 3 * 4096 + 1);
    EXPECT_EQ(s.record(n).pages.size(), 4u);
    for (auto p : s.record(n).pages) EXPECT_FALSE(s.page_has_buffer(p));
    EXPECT_EQ(s.read_record(n), Bytes(3 * 4096 + 1, 0));
}

TEST(Store, RecordLimitAndSizeLimit) {
    Store s;
    // Fills the table to kMaxRecords, after which both an empty and a sized create fail with the
    // same status and take no pages.
    for (std::uint32_t i = 0; i < store::kMaxRecords; ++i) ASSERT_EQ(create(s, 0), i);
    const std::size_t free_before = s.free_pages().size(), pages_before = s.page_count();
    for (std::uint32_t size : {0u, 10u}) {
        auto r = s.create(size);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().status_code(), 0x86010008u);
    }
    EXPECT_EQ(s.record_count(), store::kMaxRecords);
    EXPECT_EQ(s.free_pages().size(), free_before);
    EXPECT_EQ(s.page_count(), pages_before);

    // Sizes whose pages would reach 2 GiB fail at once and create nothing.
    Store t;
    // 0x7FFFF001 rounds up by pages to 0x80000000, the same page total as the first size; the
    // check must happen before any page is taken, since the free stack stays at 1024.
    for (std::uint32_t size : {0x80000000u, 0x7FFFF001u, 0xFFFFFFFFu}) {
        auto r = t.create(size);
        ASSERT_FALSE(r.ok()) << size;
        EXPECT_EQ(r.error().status_code(), 0x80000000u);
        EXPECT_EQ(t.record_count(), 0u);
        EXPECT_EQ(t.free_pages().size(), 1024u);
    }
}

// Each call below fails and must leave the record as it was: length 10 and its one original page.
TEST(Store, WriteEndsAreComputedWithoutWrapping) {
    Store s;
    OpenRecord r = reopen(s, create(s, 10));
    const std::uint8_t one[1] = {1};
    const std::uint8_t many[32] = {};
    // 0xFFFFF001 + 1 rounds to 2^32: a 32-bit sum would round to 0 and
    // "succeed" without pages.
    EXPECT_FALSE(s.write(r, 0xFFFFF001u, one));
    // 0xFFFFFFF0 + 32 = 0x100000010, which would wrap to 0x10 in 32 bits.
    EXPECT_FALSE(s.write(r, 0xFFFFFFF0u, many));  // end past 32 bits
    EXPECT_FALSE(s.write(r, 0x7FFFFFFFu, one));   // rounds to 2 GiB
    // 0x7FFFF000 + 0x1001 = 0x80000001, just past 2 GiB.
    EXPECT_FALSE(s.write_zeros(r, 0x7FFFF000u, 0x1001u));
    EXPECT_EQ(r.length, 10u);
    EXPECT_EQ(r.pages.size(), 1u);
    EXPECT_FALSE(s.seal(r, 0, 0x80000000u));
    EXPECT_EQ(r.pages.size(), 1u);
}

TEST(Store, SealWritesTheRecordHead) {
    struct Case {
        std::uint32_t written;
        std::uint32_t sealed;
    };
    // Cases cover seal lengths under, at and just over the 4-byte head, a seal longer than the
    // written bytes (4096 written, 4100 sealed) and a seal that cuts a 9000-byte write down to 20.
    const Case cases[] = {{0, 0}, {3, 3}, {4, 4}, {5, 5}, {100, 100}, {10000, 10000}, {4096, 4100}, {9000, 20}};
    for (const Case& c : cases) {
        Store s;
        const Bytes data = testsupport::random_bytes(c.written, c.written + 1);
        OpenRecord r = reopen(s, create(s, 0));
        ASSERT_TRUE(s.write(r, 0, data));
        ASSERT_TRUE(s.seal(r, 0x07, c.sealed));
        const auto n = s.close(std::move(r));
        const Bytes got = s.read_record(n);
        // Sealing at 0 or 3 still yields 4 bytes, because the head is always written.
        ASSERT_EQ(got.size(), std::max(c.sealed, 4u));
        // Same head as framing the payload.
        Bytes payload(got.begin() + std::min<std::size_t>(4, got.size()), got.end());
        EXPECT_EQ(got, deflate::frame_record(0x07, payload)) << c.written << "/" << c.sealed;
        if (c.sealed <= 4) {
            // With no payload bytes the check field is 0xFFFF, as the model below also computes.
            EXPECT_EQ((Bytes{got[2], got[3]}), (Bytes{0xFF, 0xFF}));
        }
        // Bytes after the written ones read as zeros.
        for (std::size_t i = std::max<std::size_t>(4, c.written); i < got.size(); ++i) ASSERT_EQ(got[i], 0) << i;
        for (std::size_t i = 4; i < std::min<std::size_t>(c.written, got.size()); ++i) ASSERT_EQ(got[i], data[i]);
    }
}

// 3 * 4096 + 10 = 12298 bytes takes 4 pages; sealing at 100 keeps only the first.
TEST(Store, ShorterSealReturnsSurplusPagesLastFirst) {
    Store s;
    const auto n = create(s, 0);
    OpenRecord r = reopen(s, n);
    ASSERT_TRUE(s.write(r, 0, Bytes(3 * 4096 + 10, 0xAB)));
    ASSERT_EQ(r.pages.size(), 4u);
    const std::vector<std::uint32_t> pages = r.pages;
    ASSERT_TRUE(s.seal(r, 1, 100));
    s.close(std::move(r));
    EXPECT_EQ(s.record(n).pages, std::vector<std::uint32_t>{pages[0]});
    EXPECT_EQ(s.record(n).length, 100u);
    const auto& free = s.free_pages();
    ASSERT_GE(free.size(), 3u);
    // Surplus pages are pushed from the last one back, so pages[1] ends on top and is the first to
    // be handed out again.
    EXPECT_EQ(free[free.size() - 1], pages[1]);
    EXPECT_EQ(free[free.size() - 2], pages[2]);
    EXPECT_EQ(free[free.size() - 3], pages[3]);
    // Their bytes went with them: the next record to take them reads zeros.
    for (std::size_t i = 1; i < 4; ++i) EXPECT_FALSE(s.page_has_buffer(pages[i]));
    const auto m = create(s, 0);
    OpenRecord q = reopen(s, m);
    // Record m took pages[1] when created; sealing at 3 * 4096 grows it to 3 pages, popping
    // pages[2] and then pages[3] in that order.
    ASSERT_TRUE(s.seal(q, 2, 3 * 4096));
    s.close(std::move(q));
    const Bytes got = s.read_record(m);
    EXPECT_EQ(s.record(m).pages, (std::vector<std::uint32_t>{pages[1], pages[2], pages[3]}));
    // The 0xAB bytes those pages once held are gone, so only zeros follow the head.
    EXPECT_EQ(Bytes(got.begin() + 4, got.end()), Bytes(3 * 4096 - 4, 0));
}

TEST(Store, ReopenWithoutWritingChangesNothing) {
    Store s;
    const auto n = create(s, 0);
    OpenRecord r = reopen(s, n);
    ASSERT_TRUE(s.write(r, 0, testsupport::prose(5000)));
    ASSERT_TRUE(s.seal(r, 0, 5000));
    s.close(std::move(r));
    const Bytes before = s.read_record(n);
    const auto pages = s.record(n).pages;
    // Closing an unmodified reopen returns the same record number and leaves bytes and pages
    // untouched.
    EXPECT_EQ(s.close(reopen(s, n)), n);
    EXPECT_EQ(s.read_record(n), before);
    EXPECT_EQ(s.record(n).pages, pages);
}

struct ReplayCase {
    std::string name;
    StoreTrace trace;
    // Expected status of the whole replay; nonzero codes are compared as raw values.
    std::uint32_t status;  // 0 = success
};

TEST(Store, ReplayStatuses) {
    const Bytes four{1, 2, 3, 4};
    // As these cases use them, create_open and create take a size (create_open also a slot), write
    // and zero take an offset and a slot, reopen takes a record and a slot, and seal takes a
    // length, kind and slot.
    const ReplayCase cases[] = {
        {"append at the length", {TraceOp::create_open(4, 0), TraceOp::write(4, four, 0), TraceOp::close(0)}, 0},
        {"write past the length", {TraceOp::create_open(4, 0), TraceOp::write(5, four, 0), TraceOp::close(0)},
         0x8007000b},
        {"zero past the length", {TraceOp::create_open(4, 0), TraceOp::zero(5, 1, 0), TraceOp::close(0)}, 0x8007000b},
        {"slot never closed", {TraceOp::create_open(4, 3), TraceOp::write(0, four, 3)}, 0x80000000},
        {"pages written, never closed", {TraceOp::create_open(0, 0), TraceOp::write(0, Bytes(10000, 7), 0)},
         0x80000000},
        {"pages written, then a failure",
         {TraceOp::create_open(0, 1), TraceOp::write(0, Bytes(9000, 7), 1), TraceOp::create(4),
          TraceOp::reopen(1, 0), TraceOp::write(0, Bytes(5000, 8), 0), TraceOp::write(20000, four, 1)},
         0x8007000b},
        {"write into an empty slot", {TraceOp::create(4), TraceOp::write(0, four, 0)}, 0x80000000},
        {"seal an empty slot", {TraceOp::seal(4, 0, 1)}, 0x80000000},
        {"close an empty slot", {TraceOp::close(0)}, 0x80000000},
        {"create into a busy slot", {TraceOp::create_open(4, 0), TraceOp::create_open(4, 0)}, 0x80000000},
        {"reopen into a busy slot",
         {TraceOp::create(4), TraceOp::create_open(4, 0), TraceOp::reopen(0, 0), TraceOp::close(0)}, 0x80000000},
        {"one record in two slots", {TraceOp::create_open(4, 0), TraceOp::reopen(0, 1)}, 0x80000000},
        {"reopen past the table", {TraceOp::reopen(7, 0)}, 0x86010003},
        {"write that cannot be placed", {TraceOp::create_open(0, 0), TraceOp::zero(0, 0x80000000u, 0)}, 0x80000000},
        {"seal that cannot be placed", {TraceOp::create_open(0, 0), TraceOp::seal(0xFFFFFFFFu, 0, 0)}, 0x80000000},
    };
    for (const ReplayCase& c : cases) {
        SCOPED_TRACE(c.name);
        Store s;
        // Each case starts from an empty store, so record numbers in the trace count from 0.
        const auto r = s.replay(c.trace);
        if (c.status == 0) {
            EXPECT_TRUE(r.ok());
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().status_code(), c.status);
        }
        // A failed or unclosed replay gives the pages its open records took back to the free stack.
        check_pages(s);
    }
}

TEST(Store, ReplayResultAndFailedReplayKeepsWhatWasApplied) {
    Store s;
    // Record numbers are returned in creation order: create(10) is 0, create_open is 1, create(1)
    // is 2.
    const auto ok = s.replay({TraceOp::create(10), TraceOp::create_open(0, 2), TraceOp::write(0, {9, 9, 9, 9, 9}, 2),
                              TraceOp::seal(5, 0x11, 2), TraceOp::close(2), TraceOp::create(1)});
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.value(), (std::vector<std::uint16_t>{0, 1, 2}));
    // Five 9s sealed at length 5: the head overwrites the first four, leaving one payload byte.
    EXPECT_EQ(s.read_record(1), deflate::frame_record(0x11, Bytes{9}));

    // On this store the creates become records 3 and 4; reopen(99) names no record and stops the
    // replay.
    const auto failed = s.replay({TraceOp::create(3), TraceOp::create_open(0, 0), TraceOp::write(0, {1}, 0),
                                  TraceOp::reopen(99, 1)});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().status_code(), 0x86010003u);
    // Records 3 and 4 remain, and record 4 is back at its created length of 0, having been opened
    // but never closed.
    EXPECT_EQ(s.record_count(), 5u);           // both creates stay
    EXPECT_EQ(s.read_record(4), Bytes{});      // the unclosed write does not
    check_pages(s);
}

TEST(Store, ForgottenRecordsAreProgramErrors) {
    Store s;
    const auto n = create(s, 0);
    OpenRecord r = reopen(s, n);
    ASSERT_TRUE(s.write(r, 0, Bytes(5000, 7)));
    s.close(std::move(r));
    const auto pages = s.record(n).pages;
    const auto empty = create(s, 0);
    // Forgets both a written 5000-byte record and one that was never written, so both the
    // page-message and record-message paths are checked.
    s.forget(n);
    s.forget(empty);
    for (auto p : pages) {
        EXPECT_TRUE(s.page_forgotten(p));
        EXPECT_FALSE(s.page_has_buffer(p));
    }
    const std::string page_msg = "store page " + std::to_string(pages[0]) + " was forgotten (Store::forget) and is used again";
    EXPECT_EQ(program_error_of([&] { (void)s.read_record(n); }), page_msg);
    EXPECT_EQ(program_error_of([&] { (void)s.read_record(empty); }),
              "store page " + std::to_string(s.record(empty).pages[0]) +
                  " was forgotten (Store::forget) and is used again");
    // Reopening and replaying a reopen of a forgotten record throw a ProgramError rather than
    // returning a failed result.
    EXPECT_EQ(program_error_of([&] { (void)s.reopen(n); }),
              "store record " + std::to_string(n) + " was forgotten (Store::forget) and is reopened");
    EXPECT_EQ(program_error_of([&] { (void)s.replay({TraceOp::reopen(n, 0)}); }),
              "store record " + std::to_string(n) + " was forgotten (Store::forget) and is reopened");
    // A record number past the table is also a ProgramError, not a status.
    EXPECT_THROW((void)s.read_record(999), ProgramError);
    // Forgotten pages never come back.
    for (int i = 0; i < 3000; ++i) {
        const auto m = create(s, 1);
        for (auto p : s.record(m).pages) ASSERT_FALSE(s.page_forgotten(p));
    }
}

// ---- randomized run against a model ------------------------------------------------

// Per record: the bytes of its whole page capacity (bytes past the length
// survive until their page is given back) and the length.
struct ModelRecord {
    // Holds whole pages, so bytes past length are kept and become visible again if a later write
    // or seal extends the length over them.
    Bytes data;
    std::uint32_t length = 0;
    bool forgotten = false;
};

// Grows data to whole pages covering end, filling with zeros, and never shrinks it; end 4097 gives
// 2 pages (8192 bytes), and end 0 changes nothing.
void model_cover(Bytes& data, std::uint64_t end) {
    const std::uint64_t pages = (end + 4095) / 4096;
    if (data.size() < pages * 4096) data.resize(pages * 4096, 0);
}

TEST(Store, RandomOperationsAgreeWithAModel) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        testsupport::Rng rng(seed);
        Store s;
        std::vector<ModelRecord> model;
        for (int step = 0; step < 400; ++step) {
            // About 3 in 10 steps create, 6 in 10 edit a live record, and 1 in 10 forgets one;
            // with no live record every step creates.
            const std::uint32_t what = rng.below(10);
            std::vector<std::uint16_t> live;
            for (std::size_t n = 0; n < model.size(); ++n)
                if (!model[n].forgotten) live.push_back(static_cast<std::uint16_t>(n));
            if (what < 3 || live.empty()) {
                // One create in three is up to 20000 bytes, so multi-page records are common.
                const std::uint32_t size = rng.below(3) == 0 ? rng.below(20000) : rng.below(300);
                // Numbers are handed out in order and forgotten records keep theirs, so the new
                // number is always the model's size.
                ASSERT_EQ(create(s, size), model.size());
                ModelRecord m;
                m.length = size;
                // A size-0 record still covers one page, matching the store.
                model_cover(m.data, std::max<std::uint32_t>(size, 1));
                model.push_back(std::move(m));
            } else if (what < 9) {
                const std::uint16_t n = live[rng.below(static_cast<std::uint32_t>(live.size()))];
                // Edits go to a copy so a discard can restore the model from model[n].
                ModelRecord m = model[n];
                OpenRecord r = reopen(s, n);
                const int ops = static_cast<int>(rng.below(5));
                for (int k = 0; k < ops; ++k) {
                    const std::uint32_t kind = rng.below(3);
                    // Offsets may start up to 8999 bytes past the length; the gap keeps whatever
                    // the record's pages already held.
                    const std::uint32_t offset = rng.below(m.length + 9000);
                    if (kind == 0) {
                        const Bytes b = testsupport::random_bytes(rng.below(9000), rng.next());
                        ASSERT_TRUE(s.write(r, offset, b));
                        // An empty write changes neither bytes nor length.
                        if (b.empty()) continue;
                        model_cover(m.data, std::uint64_t{offset} + b.size());
                        std::copy(b.begin(), b.end(), m.data.begin() + offset);
                        m.length = std::max<std::uint32_t>(m.length, offset + static_cast<std::uint32_t>(b.size()));
                    } else if (kind == 1) {
                        const std::uint32_t count = rng.below(9000);
                        ASSERT_TRUE(s.write_zeros(r, offset, count));
                        if (count == 0) continue;
                        model_cover(m.data, std::uint64_t{offset} + count);
                        std::fill(m.data.begin() + offset, m.data.begin() + offset + count, 0);
                        m.length = std::max(m.length, offset + count);
                    } else {
                        // The seal length may cut the record short or extend it; the check is
                        // taken over the model's bytes 4..length-1 before the head is written over
                        // bytes 0..3.
                        const std::uint32_t length = rng.below(m.length + 9000);
                        const auto record_kind = static_cast<std::uint8_t>(rng.below(256));
                        ASSERT_TRUE(s.seal(r, record_kind, length));
                        model_cover(m.data, length);
                        m.length = length;
                        const std::uint16_t check =
                            length <= 4 ? 0xFFFF
                                        : deflate::record_check(std::span(m.data).subspan(4, length - 4));
                        model_cover(m.data, 4);
                        m.data[0] = 0x04;
                        m.data[1] = record_kind;
                        m.data[2] = static_cast<std::uint8_t>(check >> 8);
                        m.data[3] = static_cast<std::uint8_t>(check & 0xFF);
                        // Any seal leaves at least the 4-byte head.
                        m.length = std::max<std::uint32_t>(m.length, 4);
                    }
                }
                if (rng.below(8) == 0) {
                    // Writes into the record's own pages stay; added pages go back.
                    s.discard(std::move(r));
                    // Trimming back to the old capacity drops bytes in pages the edit added while
                    // keeping changes inside the original pages.
                    m.data.resize(model[n].data.size());
                    m.length = model[n].length;
                    model[n] = std::move(m);
                } else {
                    // Read before the move, since close consumes r.
                    const bool modified = r.modified;
                    s.close(std::move(r));
                    if (modified) {
                        // A closed modified record keeps only the pages that cover its length (at
                        // least one); bytes past them leave with the returned pages.
                        m.data.resize(std::max<std::size_t>(1, (std::size_t{m.length} + 4095) / 4096) * 4096);
                        model[n] = std::move(m);
                    }
                }
                ASSERT_EQ(s.read_record(n), Bytes(model[n].data.begin(), model[n].data.begin() + model[n].length))
                    << "seed " << seed << " step " << step << " record " << n;
            } else {
                const std::uint16_t n = live[rng.below(static_cast<std::uint32_t>(live.size()))];
                s.forget(n);
                model[n].forgotten = true;
            }
            check_pages(s);
            // A fatal failure inside check_pages only returns from that helper, so the test must
            // stop here itself.
            if (HasFatalFailure()) return;
            // Every 50th step rereads all live records, catching damage to records other than the
            // one just edited.
            if (step % 50 != 49) continue;
            for (std::uint16_t n = 0; n < model.size(); ++n) {
                if (model[n].forgotten) continue;
                const Bytes want(model[n].data.begin(), model[n].data.begin() + model[n].length);
                ASSERT_EQ(s.read_record(n), want) << "seed " << seed << " step " << step << " record " << n;
            }
        }
    }
}

}  // namespace
