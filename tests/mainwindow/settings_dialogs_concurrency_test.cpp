// Preferences saved while the program runs reach the scans started afterwards. Scans run
// for real against a loopback registry; every web service points at a closed loopback port.
#include "DomainTableModel.h"
#include "FrameTestSupport.h"
#include "LoopbackRegistry.h"
#include "PreferencesDialog.h"
#include "ResultTexts.h"
#include "ScanFrameTest.h"
#include "ScanTestSupport.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class PreferencesScanTest : public ScanFrameTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startRegistry());
        ServiceEndpoints endpoints = m_registry.endpointsFor(ServiceEndpoints::current());
        // Port 1 refuses at once: a figure that is fetched shows the failure text, not "?".
        for (QString *base :
            {&endpoints.pageRankBase, &endpoints.alexaBase, &endpoints.yahooBase, &endpoints.googleBase})
            *base = QStringLiteral("http://127.0.0.1:1");
        ASSERT_NO_FATAL_FAILURE(startFrame(endpoints,
            {{u"licenseagreementstatus"_qs, u"true"_qs}, {u"scanalexarank"_qs, u"false"_qs},
                {u"scanalexabl"_qs, u"false"_qs}, {u"scangooglepr"_qs, u"true"_qs}, {u"scangooglebl"_qs, u"false"_qs},
                {u"scanyahoobl"_qs, u"false"_qs}},
            false));
        ASSERT_TRUE(m_frame->state().scanGooglePr.load());
    }

    QString scanOne(const QString &name)
    {
        m_frame->model()->appendRow({name});
        const int row = m_frame->model()->rowCount() - 1;
        m_frame->model()->setValueAt(true, row, Column::Selected);
        m_frame->updateSelected();
        EXPECT_TRUE(ScanTestSupport::waitForAllScans());
        QApplication::processEvents();
        return m_frame->model()->valueAt(row, Column::PageRank).toString();
    }
};

TEST_F(PreferencesScanTest, PageRankClearedBySaveIsNotFetchedByTheNextScan)
{
    // Switched on, the figure is fetched and fails against the closed port.
    const QString fetched = scanOne(u"first.com"_qs);
    EXPECT_NE(fetched, QString(ResultText::NotAsked));
    EXPECT_FALSE(fetched.isEmpty());

    m_prompts.answerDialog([](QDialog &d) {
        auto &preferences = dynamic_cast<PreferencesDialog &>(d);
        preferences.scanBoxes()[2]->click(); // "Google Page Rank"
        preferences.saveButton()->click();
    });
    m_frame->showPreferences();
    ASSERT_FALSE(m_frame->state().scanGooglePr.load());
    EXPECT_EQ(scanOne(u"second.com"_qs), QString(ResultText::NotAsked));
}

} // namespace
