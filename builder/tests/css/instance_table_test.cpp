// The instance table by depth in the second group record, as the reader uses
// it: every row of a depth opens its table, with every cell as it went in.
#include "css/cells/depths.h"
#include "read/sections.h"
#include "table_pipeline.h"
#include "texts.h"
#include "zuvu/groups.h"

#include <gtest/gtest.h>

namespace {

using namespace css::cells;
using tablecheck::TablePlan;
namespace rt = qr::read::tables;

// Generates 80 random tables at depths 0–3. It writes their cells, table and row-group class
// sections and a property directory into a built document, with the second group record made from
// instances_by_depth. Reading back each depth must then open every table under exactly its own
// depth.
TEST(InstanceTable, RowsOfEachDepthOpenTheirTables) {
    // A fixed seed, so a failure replays with the same tables.
    testsupport::Rng r(2135);
    std::vector<TablePlan> tables;
    std::uint32_t base = 1;
    for (int i = 0; i < 80; ++i) {
        tablecheck::Recipe recipe;
        recipe.groups = 1 + r.below(5);
        recipe.max_cells = 1 + r.below(4);
        TablePlan t = tablecheck::make_table(r, base, recipe);
        t.depth = static_cast<std::uint16_t>(r.below(4));
        // Each table starts at or after the previous one's end, with a gap of 0–2, so the key
        // ranges come in order without overlap.
        base = t.end + r.below(3);
        tables.push_back(std::move(t));
    }
    CellLayout layout = tablecheck::cell_layout(tables);
    // With 80 draws over depths 0–3, the layout is expected to count all four depths.
    ASSERT_EQ(layout.depth_count, 4u);
    const auto by_depth = instances_by_depth(layout);
    ASSERT_TRUE(by_depth.ok());

    ASSERT_TRUE(shape_kinds(layout, tablecheck::cell_styles(tables)).ok());
    const auto table_list = table_entries(layout);
    const auto group_list = row_group_entries(layout);
    ASSERT_TRUE(table_list.ok() && group_list.ok());
    testsupport::VazirDb db;
    store::Store store = tablecheck::detail::store_at(db.next());
    WriterTables writer(std::move(layout));
    const auto written = writer(db.next(), store);
    ASSERT_TRUE(written.ok()) << std::hex << written.error();
    for (const auto& record : written->records) (void)db.add(record);
    // Class 0 takes the table entries and class 1 the row-group entries, stored as sections 11 and
    // 12.
    for (std::uint8_t cls : {0, 1}) {
        const auto records = class_records(cls, cls == 0 ? *table_list : *group_list);
        ASSERT_TRUE(records.ok());
        std::vector<Bytes> section{records->header};
        section.insert(section.end(), records->records.begin(), records->records.end());
        db.add_section(11u + cls, section);
    }
    const std::uint16_t directory = db.next();
    for (const auto& record : written->directory) (void)db.add(record);
    db.record0.property_directory = db.add(testsupport::property_directory(
        {{11, {6, 6}, directory, static_cast<std::uint16_t>(written->directory.size())}}));
    // Makes the grouped table from the per-depth instances and stores it as the second group
    // record.
    db.set_group_record(true, db.add_written([&](std::vector<zuvu::Bytes>& list) {
        (void)zuvu::grouped_table(1, *by_depth, list);
    }));
    const auto doc = qr::read::doc::classify_document(db.build());
    ASSERT_TRUE(doc.ok()) << doc.error().fmt();

    std::vector<int> seen(tables.size(), 0);
    for (std::uint32_t d = 0; d < 4; ++d) {
        // Reads one depth's rows over the whole key range, from 0 to 0xFFFFFFFF.
        const auto rows = rt::group_table(**doc, rt::WhichGroupRecord::Second, d, 0, 0xFFFFFFFF);
        ASSERT_TRUE(rows.ok()) << rows.error().fmt();
        EXPECT_FALSE(rows->rows.empty()) << "depth " << d;
        for (const rt::TableRow& row : rows->rows) {
            const std::uint32_t i = row.end;  // the row's value: the instance
            ASSERT_LT(i, tables.size());
            const TablePlan& t = tables[i];
            EXPECT_EQ(t.depth, d) << "table " << i;
            // The row's key and value give the table's base and its length (end minus base).
            EXPECT_EQ(row.key, t.base) << "table " << i;
            EXPECT_EQ(row.value, t.end - t.base) << "table " << i;
            ++seen[i];
            const auto opened = qr::read::cells::table_instance(**doc, {row.key, row.value, i});
            ASSERT_TRUE(opened.ok()) << "table " << i << ": " << opened.error().fmt();
            EXPECT_EQ(tablecheck::compare(**doc, i, t), "");
        }
    }
    // Each table appears once in total across the four depths.
    EXPECT_EQ(seen, std::vector<int>(tables.size(), 1)) << "every table in exactly one depth";
}

}  // namespace
