// The EEPROM service dialog over the real chain: CKamVQ4::OpenEEPromDialog(1)
// -> CEDialog -> VQ4_Cam -> USB 3.0 stand-in -> simulated camera, whose
// transcript shows every EEPROM telegram. Read, Write, Verify and their
// faults as the camera answers them.
#include "eedialog_fixture.h"

#include "nyx_telegram.h"
#include "service/eeprommask.h"
#include "qt/clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include <algorithm>

using namespace eetest;
using nyx::os::IDCANCEL;
using nyx::os::IDOK;
using nyx::service::CEDialog;

namespace {
constexpr int kRead = 1049, kWrite = 1050, kVerify = 1053;

// Reads carry value 0 because accesses() fills in 0 for them. Comparing whole lists checks the
// order, the count and that no write slipped in between.
std::vector<Access> reads() {
    std::vector<Access> v;
    for (int a = 0; a < 512; ++a) v.push_back({false, a, 0});
    return v;
}
}  // namespace

TEST_F(EEDialogTest, ReadShowsTheCameraAndWriteSendsOnlyTheBytesEditedSince) {
    const auto camera = cameraBytes();
    run([&](CEDialog& d) {
        // the dialog opens on 512 zero bytes
        EXPECT_EQ(viewBytes(d), std::vector<std::uint8_t>(512, 0));
        keepGrab(grab(&d), "eeprom_dialog_empty");
        click(d, kRead);
        EXPECT_EQ(accesses(), reads());  // 512 reads in ascending order, nothing written
        EXPECT_EQ(viewBytes(d), camera);
        EXPECT_TRUE(std::equal(camera.begin(), camera.end(), d.reference().bytes.begin()));
        keepGrab(grab(&d), "eeprom_dialog_read");

        // Right after a read the view equals the reference copy, so Write finds no difference to
        // send.
        click(d, kWrite);
        EXPECT_TRUE(accesses().empty());

        // one byte typed as two nibbles
        caretTo(*d.hexView(), 0x45);
        typeByte(*d.hexView(), 0xA5);
        click(d, kWrite);
        EXPECT_EQ(accesses(), (std::vector<Access>{{true, 0x45, 0xA5}}));
        EXPECT_EQ(cameraBytes()[0x45], 0xA5);
        // The first Write also moved 0xA5 into the reference, so a second one has nothing left to
        // send.
        click(d, kWrite);
        EXPECT_TRUE(accesses().empty());

        // three bytes pasted at 0x1FE overwrite the last two: nothing shifts
        caretTo(*d.hexView(), 0x1FE);
        auto* mime = new QMimeData;
        mime->setData(nyx::service::kBinaryDataMime, QByteArray("\x11\x22\x33", 3));
        // The clipboard takes ownership of the mime object, so the test must not delete it.
        QGuiApplication::clipboard()->setMimeData(mime);
        QTest::keyClick(d.hexView(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(d.hexView()->model().length(), 512);
        click(d, kWrite);
        // The third pasted byte, 0x33, would land at 0x200, one past the end, and is dropped.
        EXPECT_EQ(accesses(), (std::vector<Access>{{true, 0x1FE, 0x11}, {true, 0x1FF, 0x22}}));
        auto expected = camera;
        expected[0x45] = 0xA5;
        expected[0x1FE] = 0x11;
        expected[0x1FF] = 0x22;
        EXPECT_EQ(cameraBytes(), expected);
    });
}

TEST_F(EEDialogTest, AReadThatFailsChangesNothingAndNamesItsAddress) {
    run([&](CEDialog& d) {
        click(d, kRead);
        accesses();
        const auto before = viewBytes(d);
        const EepromImage image = d.image(), reference = d.reference();
        // Seed 2 shifts the plain pattern bytes by 31 against the bytes already shown, so even a
        // partly applied read would be visible in the view.
        const auto other = eepromPattern(2);
        sim->setEeprom(other.data(), other.size());
        sim->injectEepromFault({false, 0x123, 0, 1});
        // Message boxes are scripted before the click that raises them, since the click does not
        // return until they are answered.
        script().expectMessageBox("Reading the EEPROM failed at address 0x123", IDOK);
        click(d, kRead);
        EXPECT_EQ(script().remaining(), 0);
        const auto sent = accesses();
        // Addresses count from 0, so 0x000 to 0x123 makes 0x124 telegrams, the failed one
        // included.
        EXPECT_EQ(sent.size(), 0x124u);  // the read stopped at the failed byte
        EXPECT_EQ(viewBytes(d), before);
        EXPECT_EQ(d.image(), image);
        EXPECT_EQ(d.reference(), reference);
    });
}

TEST_F(EEDialogTest, WritesThatFailAreNamedKeptAndSentAgainByTheNextWrite) {
    run([&](CEDialog& d) {
        click(d, kRead);
        accesses();
        for (int a : {0x3F, 0x40, 0x41, 0x42, 0x43}) {
            caretTo(*d.hexView(), a);
            // Gives 0xBF for 0x3F up to 0xC3 for 0x43. All five differ from the seed 1 pattern, so
            // each one needs a write.
            typeByte(*d.hexView(), static_cast<std::uint8_t>(a + 0x80));
        }
        sim->injectEepromFault({true, 0x40, 0, -1});
        sim->injectEepromFault({true, 0x41, 0, -1});
        script().expectMessageBox("failed at 2 addresses: 0x040, 0x041", IDOK);
        click(d, kWrite);
        EXPECT_EQ(script().remaining(), 0);
        // A refused byte does not end the pass: 0x42 and 0x43 are still sent after 0x40 and 0x41
        // fail.
        EXPECT_EQ(accesses().size(), 5u);
        const auto camera = cameraBytes();
        for (int a : {0x3F, 0x42, 0x43}) EXPECT_EQ(camera[static_cast<std::size_t>(a)], a + 0x80);
        // the reference copy is what the camera holds, at every address
        EXPECT_TRUE(std::equal(camera.begin(), camera.end(), d.reference().bytes.begin()));

        sim->clearEepromFaults();
        click(d, kWrite);
        // The reference kept the old bytes at the two failed addresses, so only these still differ
        // from the view; the three that succeeded are not repeated.
        EXPECT_EQ(accesses(), (std::vector<Access>{{true, 0x40, 0xC0}, {true, 0x41, 0xC1}}));
        EXPECT_EQ(cameraBytes(), viewBytes(d));
    });
}

TEST_F(EEDialogTest, ACameraThatStopsAnsweringEndsTheWritePass) {
    run([&](CEDialog& d) {
        click(d, kRead);
        for (int a : {0x20, 0x30}) {
            caretTo(*d.hexView(), a);
            typeByte(*d.hexView(), 0x5A);
        }
        const EepromImage reference = d.reference();
        accesses();
        // The fault is tied to the write telegram, so the camera goes silent on writes, unlike the
        // per-address refusals set by injectEepromFault.
        sim->injectFault({nyx::sim::FaultKind::NoAnswer, NYX_TG_WRITE_HEAD_EEPROM, 0, -1});
        script().expectMessageBox("stopped answering at address 0x020.\r\n2 bytes were not written: 0x020, 0x030", IDOK);
        // The pass stops at 0x20, yet 0x30 counts as unwritten too. The check below compares
        // addresses only, so repeated attempts at 0x20 are allowed.
        click(d, kWrite);
        EXPECT_EQ(script().remaining(), 0);
        // nothing was tried after the silence; both bytes are still to be written
        for (const Access& a : accesses()) EXPECT_EQ(a.address, 0x20);
        // No write was acknowledged, so the reference must still equal the copy taken after
        // typing; typing alone does not change it.
        EXPECT_EQ(d.reference(), reference);
        sim->clearFaults();
    });
}

TEST_F(EEDialogTest, VerifyAsksAtEveryMismatchAndCountsWhatItShowed) {
    struct Case {
        std::vector<int> answers;
        const char* summary;
    };
    // With OK throughout, all three mismatches are shown and counted. Cancel at the first gives a
    // count of 1, although two more bytes differ.
    for (const Case& c : {Case{{IDOK, IDOK, IDOK}, "3 errors during verify!"}, Case{{IDCANCEL}, "1 errors during verify!"}}) {
        // The previous case left its changed bytes in the camera, so each case starts again from
        // the same pattern.
        const auto start = eepromPattern(1);
        sim->setEeprom(start.data(), start.size());
        run([&](CEDialog& d) {
            click(d, kRead);
            // the camera changes behind the view's back at three addresses
            auto changed = cameraBytes();
            changed[0x10] = 0xAB;
            changed[0x80] = 0x00;
            changed[0x1F0] = 0x05;
            sim->setEeprom(changed.data(), changed.size());
            const auto view = viewBytes(d);
            char first[80];
            std::snprintf(first, sizeof first, "Error in verify: EE: ab Array: %2x at 10!", view[0x10]);
            char third[80];
            // %2x pads with a space, not a zero: 5 prints as " 5", hence the two spaces after
            // "EE:" in the expected text.
            std::snprintf(third, sizeof third, "Error in verify: EE:  5 Array: %2x at 1f0!", view[0x1F0]);
            script().expectMessageBox(first, c.answers[0]);
            if (c.answers.size() == 3) {
                // The middle mismatch, at 0x80, is matched by its prompt instead of its values.
                script().expectMessageBox("Continue verify with OK. Stop with Cancel.", IDOK);
                script().expectMessageBox(third, IDOK);
            }
            script().expectMessageBox(c.summary, IDOK);
            accesses();
            click(d, kVerify);
            EXPECT_EQ(script().remaining(), 0);
            // All 512 addresses are read in both cases: Cancel ends the questions, not the
            // reading.
            EXPECT_EQ(accesses(), reads());
            EXPECT_EQ(viewBytes(d), view);  // Verify changes nothing
        });
    }
}

TEST_F(EEDialogTest, VerifyFindsAStuckByteAndReportsUnreadableBytesApart) {
    run([&](CEDialog& d) {
        click(d, kRead);
        sim->setEepromStuck(0x77);
        caretTo(*d.hexView(), 0x77);
        const std::uint8_t was = viewBytes(d)[0x77];
        // Flipping every bit guarantees a mismatch: the pattern's 0x61 at 0x77 becomes 0x9E.
        typeByte(*d.hexView(), static_cast<std::uint8_t>(was ^ 0xFF));
        click(d, kWrite);  // acknowledged, but the cell keeps its byte
        char text[80];
        std::snprintf(text, sizeof text, "EE: %2x Array: %2x at 77!", was, was ^ 0xFF);
        script().expectMessageBox(text, IDOK);
        script().expectMessageBox("1 errors during verify!", IDOK);
        click(d, kVerify);
        EXPECT_EQ(script().remaining(), 0);

        // a byte the camera cannot read is no mismatch: it is reported on its own
        sim->setEepromStuck(-1);
        // Reading again replaces the typed byte with the camera's own, so the next Verify has no
        // mismatch left to mix with the read fault.
        click(d, kRead);
        sim->injectEepromFault({false, 0x55, 0, 1});
        script().expectMessageBox("1 addresses could not be read and were not compared: 0x055", IDOK);
        click(d, kVerify);
        EXPECT_EQ(script().remaining(), 0);

        // The read fault was set for one occurrence and is used up, so this pass compares all
        // bytes without clearing anything.
        script().expectMessageBox("No errors during verify!", IDOK);
        click(d, kVerify);
        EXPECT_EQ(script().remaining(), 0);
    });
}

TEST_F(EEDialogTest, TheInputMaskStartsFromTheViewAndOnlyOkHandsItsEditsBack) {
    run([&](CEDialog& d) {
        click(d, kRead);
        EXPECT_GE(d.hexView()->viewport()->width(), 73 * d.hexView()->charWidth());  // a whole line shows
        // serial 0x0D-0x0E edited in the view: the mask shows it
        caretTo(*d.hexView(), 0x0D);
        typeByte(*d.hexView(), 0x01);
        // No second caretTo is needed: after two nibbles the caret stands on 0x0E. High byte
        // first, 01 02 reads as 1 * 256 + 2 = 258 in the mask.
        typeByte(*d.hexView(), 0x02);
        const auto view = viewBytes(d);
        script().expectDialog("EEProm Input Mask", IDCANCEL, [](QWidget* w) {
            auto* mask = dynamic_cast<nyx::service::CEEPromDlg*>(w);
            ASSERT_NE(mask, nullptr);
            EXPECT_EQ(mask->page(0)->itemText(1081), "258");
            mask->page(0)->setItemText(1081, "999");
        });
        // The scripted edit to 999 is dropped by Cancel, so the view keeps 01 02.
        click(d, 1054);
        EXPECT_EQ(viewBytes(d), view);

        script().expectDialog("EEProm Input Mask", IDOK, [](QWidget* w) {
            auto* mask = dynamic_cast<nyx::service::CEEPromDlg*>(w);
            mask->page(0)->setItemText(1081, "1234");
            dynamic_cast<nyx::qt::Dialog*>(w)->itemAs<QPushButton>(1)->click();
        });
        click(d, 1054);
        // 1234 is 0x04D2, stored high byte first as 04 D2.
        EXPECT_EQ(viewBytes(d)[0x0D], 0x04);
        EXPECT_EQ(viewBytes(d)[0x0E], 0xD2);
        accesses();
        click(d, kWrite);  // the mask does not touch the reference: Write sends its change
        // Only the mask's final values go out; the 01 02 typed earlier was never written to the
        // camera.
        EXPECT_EQ(accesses(), (std::vector<Access>{{true, 0x0D, 0x04}, {true, 0x0E, 0xD2}}));
    });
}
