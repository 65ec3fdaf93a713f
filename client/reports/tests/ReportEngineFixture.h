/*
 * Gives the report engine's tests a base class that puts a scripted prompt service in place before
 * each test and the previous one back afterwards, together with helpers for reading a prepared
 * item and building a plain table.
 */
#pragma once

#include "client/reports/ReportEngine.h"
#include "client/reports/ReportFormat.h"
#include "client/reports/tests/ReportTestDocument.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/ScriptedPromptService.h"

#include <gtest/gtest.h>

#include <memory>

namespace quendix::test {

// The engine's tests answer its prompts from a script.
class ReportEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto service = std::make_unique<ScriptedPromptService>();
        // SetPromptService takes over ownership, so this plain pointer is good until TearDown puts
        // the previous service back.
        prompts = service.get();
        previous = SetPromptService(std::move(service));
    }
    void TearDown() override { SetPromptService(std::move(previous)); }

    ScriptedPromptService *prompts = nullptr;
    std::unique_ptr<PromptService> previous;
};

inline QString onlyText(const PreparedReport &r, int page, const QString &name)
{
    // Any count other than one comes back as text such as "<0 items>", which fails the comparison
    // and says why.
    const auto items = r.find(page, name);
    return items.size() == 1 ? items[0]->text : QStringLiteral("<%1 items>").arg(items.size());
}

// A plain table over the 12 lines of fillDocument, nothing padded.
inline ReportObject lineTable()
{
    ReportObject o;
    o.type = ReportObject::Type::CrossView;
    o.name = QStringLiteral("Lines");
    o.height = 12;
    o.cross.dataSet = QStringLiteral("BSITEM");
    o.cross.plain = true;
    o.cross.suppressNullRecords = false;
    CrossColumn id;
    id.header = QStringLiteral("编码");
    id.cell = QStringLiteral("[BSITEM.\"ID\"]");
    CrossColumn qty;
    qty.header = QStringLiteral("数量");
    qty.cell = QStringLiteral("[BSITEM.\"QUANTITY\"]");
    // isTotal2 asks for a sum in the page-total row, isTotal3 for one in the grand total.
    qty.isTotal2 = qty.isTotal3 = true;
    o.cross.columns = {id, qty};
    return o;
}

} // namespace quendix::test
