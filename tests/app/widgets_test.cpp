// The pieces every window shares: the message boxes of the dialog seam and
// Qt's Chinese texts.

#include "base/translations.h"
#include "test_util.h"
#include "widgets/file_dialogs.h"
#include "widgets/widget_prompter.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// Runs the check on the modal box that the call opens, then lets the call return.
void onModalBox(const std::function<void(QWidget*)>& check)
{
    // A zero-delay timer fires only once control is back in an event loop, which here is the
    // nested loop of the modal call made right after this. So the check runs while the box is
    // open, and it must close the box or the call never returns. If no modal widget is found, the
    // check is skipped and the caller's seen flag stays false.
    QTimer::singleShot(0, [check] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        check(box);
    });
}

// Builds a header line plus count numbered link lines, so count + 1 lines in all, joined by
// newlines with none at the end. For example, badLines(2) gives three lines.
QString badLines(int count)
{
    QStringList lines{u"以下链接不正确,请检查:"_s};
    for (int i = 1; i <= count; ++i)
        lines.append(u"第 "_s + QString::number(i) + u" 行:http://item.taobao.com/item.htm?spm=a1z10&idx="_s +
                     QString::number(i));
    return lines.join(u'\n');
}

} // namespace

// A short text goes into a plain QMessageBox; clicking its OK button inside the check is what lets
// showMessage return.
TEST(WidgetPrompterBoxes, ShortMessagesComeInAMessageBox)
{
    WidgetPrompter prompter;
    bool seen = false;
    onModalBox([&](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        ASSERT_NE(box, nullptr);
        seen = true;
        EXPECT_EQ(box->windowTitle(), u"提示"_s);
        EXPECT_EQ(box->text(), u"请勾选要下载的宝贝."_s);
        box->button(QMessageBox::Ok)->click();
    });
    prompter.showMessage(u"提示"_s, u"请勾选要下载的宝贝."_s, Prompter::Icon::Information);
    // Fails when the timer found no modal widget, or when the widget was not a QMessageBox and the
    // assertion returned early.
    EXPECT_TRUE(seen);
}

TEST(WidgetPrompterBoxes, LongMessagesScrollInABoxNoTallerThanTheScreen)
{
    WidgetPrompter prompter;
    // Fifty-one lines, counting the header, is enough to get the scrolling box rather than a
    // QMessageBox, which is why this box is found by object name.
    const QString fifty = badLines(50);
    bool seen = false;
    onModalBox([&](QWidget* box) {
        seen = true;
        EXPECT_EQ(box->objectName(), u"longMessageBox"_s);
        EXPECT_EQ(box->windowTitle(), u"提示"_s);
        // The available geometry leaves out task bars, so the box must fit the part of the screen
        // a window can use.
        const QRect screen = box->screen()->availableGeometry();
        EXPECT_LE(box->height(), screen.height());
        EXPECT_LE(box->width(), screen.width());
        auto* text = box->findChild<QPlainTextEdit*>(u"longMessageText"_s);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->toPlainText(), fifty);
        EXPECT_TRUE(text->isReadOnly());
        box->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    prompter.showMessage(u"提示"_s, fifty, Prompter::Icon::Warning);
    EXPECT_TRUE(seen);

    // 100,000 lines: the box shows the first ones and says how many are left;
    // "复制全部" copies every line.
    const QString huge = badLines(100000);
    // The flag is reset so the second check proves its own box appeared.
    seen = false;
    onModalBox([&](QWidget* box) {
        seen = true;
        EXPECT_LE(box->height(), box->screen()->availableGeometry().height());
        auto* text = box->findChild<QPlainTextEdit*>(u"longMessageText"_s);
        ASSERT_NE(text, nullptr);
        // The shown lines are capped, and the +1 leaves room for the closing note that counts what
        // was left out.
        EXPECT_LE(text->document()->blockCount(), WidgetPrompter::kShownLines + 1);
        EXPECT_TRUE(text->toPlainText().startsWith(huge.left(200)));
        // 100,000 link lines plus the header make 100,001 lines. The expected 98001 means the box
        // is meant to show the first 2000 of them.
        EXPECT_TRUE(text->toPlainText().endsWith(u"(另有 98001 行没有显示,点“复制全部”可复制全部内容)"_s));
        box->findChild<QPushButton*>(u"copyAll"_s)->click();
        EXPECT_TRUE(box->isVisible()); // copying leaves the box open
        // Escape closes the box after the copy; the clipboard is checked only once showMessage has
        // returned.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    prompter.showMessage(u"提示"_s, huge, Prompter::Icon::Warning);
    EXPECT_TRUE(seen);
    // The clipboard holds the whole text, not just the part shown in the box.
    EXPECT_EQ(QApplication::clipboard()->text(), huge);
}

// Four runs: askYesNo and askYesNoDefaultNo, each with a one-line question, which comes as a
// QMessageBox, and a 41-line question, which comes as a dialog with a QDialogButtonBox. The check
// handles both shapes.
TEST(WidgetPrompterBoxes, DestructiveQuestionsDefaultToNo)
{
    WidgetPrompter prompter;
    for (const bool defaultNo : {false, true}) {
        for (const QString& text : {u"是否要删除: http://item.taobao.com/item.htm?id=1"_s, badLines(40)}) {
            bool seen = false;
            onModalBox([&](QWidget* box) {
                seen = true;
                QPushButton* yes = nullptr;
                QPushButton* no = nullptr;
                if (auto* messageBox = qobject_cast<QMessageBox*>(box)) {
                    yes = qobject_cast<QPushButton*>(messageBox->button(QMessageBox::Yes));
                    no = qobject_cast<QPushButton*>(messageBox->button(QMessageBox::No));
                } else {
                    auto* buttons = box->findChild<QDialogButtonBox*>();
                    ASSERT_NE(buttons, nullptr);
                    yes = buttons->button(QDialogButtonBox::Yes);
                    no = buttons->button(QDialogButtonBox::No);
                }
                ASSERT_TRUE(yes && no);
                // Exactly one of the two buttons is the default, the one Enter would press.
                EXPECT_EQ(no->isDefault(), defaultNo);
                EXPECT_EQ(yes->isDefault(), !defaultNo);
                (defaultNo ? no : yes)->click(); // what Enter would press
            });
            // Clicking the default gives Yes for askYesNo and No for askYesNoDefaultNo, so the
            // answer must equal !defaultNo.
            const bool answer = defaultNo
                                    ? prompter.askYesNoDefaultNo(u"提示"_s, text, Prompter::Icon::Question)
                                    : prompter.askYesNo(u"提示"_s, text, Prompter::Icon::Question);
            EXPECT_TRUE(seen);
            // The text's length tells which of the two questions failed.
            EXPECT_EQ(answer, !defaultNo) << text.size();
        }
    }
    // Escape on a long question answers No.
    onModalBox([](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); });
    // Even for askYesNo, whose default is Yes, Escape gives false.
    EXPECT_FALSE(prompter.askYesNo(u"提示"_s, badLines(30), Prompter::Icon::Question));
}

TEST(WidgetPrompterBoxes, APathThatCannotBeOpenedComesWithACopyButton)
{
    WidgetPrompter prompter;
    // A known value beforehand shows that the copy button, and not some earlier test, put the path
    // on the clipboard.
    QApplication::clipboard()->setText(u"before"_s);
    // Non-ASCII letters and a space make sure the path is copied exactly as given, not altered or
    // cut at the space.
    const QString path = u"/srv/店铺/包 1"_s;
    bool checked = false;
    onModalBox([&](QWidget* box) {
        checked = true;
        EXPECT_EQ(box->objectName(), u"copyMessageBox"_s);
        EXPECT_EQ(box->windowTitle(), u"提示"_s);
        EXPECT_EQ(box->findChild<QLabel*>(u"copyMessageText"_s)->text(), u"无法打开文件位置:"_s + path);
        auto* copy = box->findChild<QPushButton*>(u"copy"_s);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->text(), u"复制"_s);
        copy->click();
        // Copying leaves the box open; OK closes it.
        EXPECT_TRUE(box->isVisible());
        // The third argument, the bare path, is what gets copied, not the whole message.
        EXPECT_EQ(QApplication::clipboard()->text(), path);
        box->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    prompter.showMessageWithCopy(u"提示"_s, u"无法打开文件位置:"_s + path, path, Prompter::Icon::Warning);
    EXPECT_TRUE(checked);
    // Once the call has returned, no modal box is left open.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The question before a download run is one dialog: it shows the choices
// that apply, starts with 重新下载 and 追加 taken, and gives what is ticked
// when "开始下载" is pressed; "取消" and Esc give nothing.
TEST(WidgetPrompterBoxes, TheDownloadQuestionIsOneDialogWithTheChoicesThatApply)
{
    using Package = DownloadAnswer::Package;
    // Only paths are taken from the folder and no file is written; whether the package exists is
    // told to the dialog through question.package alone.
    QTemporaryDir dir;
    const QString package = dir.filePath(u"淘宝助理数据包_test.csv"_s);
    const QString fresh = dir.filePath(u"淘宝助理数据包_1303011405.csv"_s);
    // Each case gives the state, the radio buttons to click in order, how the dialog is closed,
    // and the expected result, where nullopt stands for a cancelled dialog.
    const struct
    {
        const char* name;
        int packagedBefore;
        bool exists;
        QStringList ticks;                    // radio buttons clicked, by object name
        const char* press;                    // "startButton", "cancelButton" or "escape"
        std::optional<DownloadAnswer> answer; // what the call gives
    } cases[] = {
        {"nothing to choose", 0, false, {}, "startButton", DownloadAnswer{}},
        {"nothing to choose, cancelled", 0, false, {}, "cancelButton", std::nullopt},
        {"packaged before, as it starts", 2, false, {}, "startButton", DownloadAnswer{true, Package::Append}},
        {"packaged before, 跳过",
         2,
         false,
         {u"skipPackaged"_s},
         "startButton",
         DownloadAnswer{false, Package::Append}},
        {"existing package, 覆盖",
         0,
         true,
         {u"overwriteFile"_s},
         "startButton",
         DownloadAnswer{true, Package::Overwrite}},
        {"both, 跳过 and 新文件",
         1,
         true,
         {u"skipPackaged"_s, u"newFile"_s},
         "startButton",
         DownloadAnswer{false, Package::NewFile}},
        {"both, 跳过 and back to 追加",
         1,
         true,
         {u"skipPackaged"_s, u"newFile"_s, u"appendFile"_s},
         "startButton",
         DownloadAnswer{false, Package::Append}},
        {"both, Esc", 1, true, {u"overwriteFile"_s}, "escape", std::nullopt},
    };
    // SCOPED_TRACE prefixes each failure with the case name, since all the cases share one loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadQuestion question;
        question.count = 3;
        question.packagedBefore = c.packagedBefore;
        if (c.exists) {
            question.package = package;
            question.newPackage = fresh;
        }
        bool seen = false;
        onModalBox([&](QWidget* dialog) {
            seen = true;
            EXPECT_EQ(dialog->objectName(), u"downloadQuestion"_s);
            EXPECT_EQ(dialog->windowTitle(), u"提示"_s);
            EXPECT_EQ(dialog->findChild<QLabel*>(u"headline"_s)->text(), u"是否开始下载勾选的 3 个宝贝?"_s);
            // The choices that apply, and only those, each with its words and hint.
            EXPECT_EQ(dialog->findChildren<QRadioButton*>().size(),
                      (c.packagedBefore > 0 ? 2 : 0) + (c.exists ? 3 : 0));
            if (c.packagedBefore > 0) {
                EXPECT_EQ(dialog->findChild<QLabel*>(u"packagedText"_s)->text(),
                          u"其中 "_s + QString::number(c.packagedBefore) + u" 个宝贝已经在以前的数据包中:"_s);
                EXPECT_EQ(dialog->findChild<QRadioButton*>(u"downloadAgain"_s)->text(), u"重新下载(&R)"_s);
                EXPECT_EQ(dialog->findChild<QRadioButton*>(u"skipPackaged"_s)->text(), u"跳过(&S)"_s);
                EXPECT_TRUE(dialog->findChild<QRadioButton*>(u"downloadAgain"_s)->isChecked());
            }
            if (c.exists) {
                EXPECT_EQ(dialog->findChild<QLabel*>(u"packageText"_s)->text(),
                          u'"' + QDir::toNativeSeparators(package) + u"\"文件已存在,请选择要做的操作:"_s);
                const struct
                {
                    QString name, text, hint;
                } choices[] = {
                    {u"appendFile"_s, u"追加(&A)"_s, u"将追加写入在此文件后面"_s},
                    {u"overwriteFile"_s, u"覆盖(&D)"_s, u"将覆盖写入此文件"_s},
                    {u"newFile"_s, u"新文件(&N)"_s,
                     u"新建一个其他名称的文件: "_s + QDir::toNativeSeparators(fresh)},
                };
                for (const auto& choice : choices) {
                    auto* button = dialog->findChild<QRadioButton*>(choice.name);
                    ASSERT_NE(button, nullptr) << choice.name.toStdString();
                    EXPECT_EQ(button->text(), choice.text);
                    EXPECT_EQ(button->toolTip(), choice.hint);
                }
                EXPECT_TRUE(dialog->findChild<QRadioButton*>(u"appendFile"_s)->isChecked());
                // The label gives only the new file's name, while the tooltip of newFile carries
                // the full path.
                EXPECT_EQ(dialog->findChild<QLabel*>(u"newFileName"_s)->text(),
                          u"新文件: 淘宝助理数据包_1303011405.csv"_s);
            }
            EXPECT_EQ(dialog->findChild<QPushButton*>(u"startButton"_s)->text(), u"开始下载(&Y)"_s);
            // Being the default, 开始下载 is what Enter presses.
            EXPECT_TRUE(dialog->findChild<QPushButton*>(u"startButton"_s)->isDefault());
            EXPECT_EQ(dialog->findChild<QPushButton*>(u"cancelButton"_s)->text(), u"取消(&C)"_s);
            // Ticks are clicked in order, so in the "back to 追加" case the last click undoes
            // newFile.
            for (const QString& tick : c.ticks)
                dialog->findChild<QRadioButton*>(tick)->click();
            if (QByteArray(c.press) == "escape")
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->findChild<QPushButton*>(QString::fromLatin1(c.press))->click();
        });
        WidgetPrompter prompter;
        // The optional is compared whole: nullopt for cancel or Esc, otherwise the ticked pair.
        EXPECT_EQ(prompter.askDownload(question), c.answer);
        EXPECT_TRUE(seen);
    }
}

TEST(Translations, QtTextsAreChineseWithOrWithoutQtsOwnFiles)
{
    // Saved so the forced zh_CN default locale does not leak into later tests.
    const QLocale before;
    QTemporaryDir empty;
    // An empty folder holds none of Qt's files, so the call returns false, yet the checks below
    // still expect Chinese texts.
    EXPECT_FALSE(installChineseTranslations(empty.path()));
    // The Chinese locale for numbers, sizes and dates, whatever the machine's is.
    EXPECT_EQ(QLocale().name(), u"zh_CN"_s);
    EXPECT_EQ(QLocale().toString(QDate(2013, 3, 1), QLocale::LongFormat), u"2013年3月1日星期五"_s);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), u"确定"_s);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"取消"_s);
    // The fallback's text ends in an ASCII colon, while the text checked after Qt's own files are
    // installed ends in a full-width one; that difference shows which translation answered.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), u"查找范围:"_s);
    QMessageBox box(QMessageBox::Question, u"提示"_s, u"?"_s, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), u"是(&Y)"_s);
    EXPECT_EQ(box.button(QMessageBox::No)->text(), u"否(&N)"_s);

    // Qt's own Chinese files (Debian's qt6-translations-l10n) come first where installed.
    EXPECT_TRUE(installChineseTranslations());
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), u"查找范围："_s);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), u"确定"_s);

    // The installed translators are children of the application object. Removing and deleting them
    // puts English back, which the next check confirms.
    for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), u"OK"_s);
    QLocale::setDefault(before);
}

#ifndef Q_OS_WIN
// Qt's file dialog (Windows shows the system's own): its columns, a folder's
// type and the dates in Chinese, whatever the machine's locale is.
TEST(Translations, QtsFileDialogIsChineseDownToItsDates)
{
    const QLocale before;
    // The file dialog's Chinese texts rely on the installed translations, so without them the rest
    // is meaningless.
    ASSERT_TRUE(installChineseTranslations());
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"旧数据包"_s));
    // The folder's time is read right after it is made; the dialog must show that same time.
    const QDateTime modified = QFileInfo(dir.filePath(u"旧数据包"_s)).lastModified();
    bool checked = false;
    onModalBox([&](QWidget* widget) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        ASSERT_NE(dialog, nullptr);
        auto* details = dialog->findChild<QTreeView*>(u"treeView"_s);
        ASSERT_NE(details, nullptr);
        const QAbstractItemModel* model = details->model();
        QStringList headers;
        for (int column = 0; column < 4; ++column)
            headers.append(model->headerData(column, Qt::Horizontal).toString());
        EXPECT_EQ(headers, (QStringList{u"名称"_s, u"体积"_s, u"类型"_s, u"修改日期"_s}));
        // (体积 is Qt's own word for the size.) The folder's line, once the file system model has read it.
        QModelIndex line;
        // The file system model reads the folder in the background, so the folder's row shows up
        // only after some event loop turns.
        EXPECT_TRUE(qmtest::waitUntil([&] {
            const QModelIndex root = details->rootIndex();
            for (int row = 0; row < model->rowCount(root); ++row) {
                if (model->index(row, 0, root).data().toString() == u"旧数据包"_s)
                    line = model->index(row, 0, root);
            }
            return line.isValid();
        }));
        // If waitUntil timed out, the row checks are skipped; the failure has already been
        // reported.
        if (line.isValid()) {
            EXPECT_EQ(line.siblingAtColumn(2).data().toString(), u"文件夹"_s);
            EXPECT_EQ(line.siblingAtColumn(3).data().toString(),
                      QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat));
        }
        checked = true;
        // Rejecting the dialog makes chooseSaveFile give back an empty result, which EXPECT_FALSE
        // checks below.
        dialog->reject();
    });
    EXPECT_FALSE(
        chooseSaveFile(nullptr, u"存放位置"_s, u"csv"_s, u"数据包 (*.csv)"_s, dir.filePath(u"a.csv"_s)));
    EXPECT_TRUE(checked);
    for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    QLocale::setDefault(before);
}
#endif
