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
    QTimer::singleShot(0, [check] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        check(box);
    });
}

QString badLines(int count)
{
    QStringList lines{u"以下链接不正确,请检查:"_s};
    for (int i = 1; i <= count; ++i)
        lines.append(u"第 "_s + QString::number(i) + u" 行:http://item.taobao.com/item.htm?spm=a1z10&idx="_s +
                     QString::number(i));
    return lines.join(u'\n');
}

} // namespace

TEST(WidgetPrompterBoxes, ShortMessagesComeInAMessageBox)
{
    WidgetPrompter prompter;
    bool seen = false;
    onModalBox([&](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        ASSERT_NE(box, nullptr);
        seen = true;
        EXPECT_EQ(box->windowTitle(), u"提示"_s);
        EXPECT_EQ(box->text(), u"新建组完成,请确认."_s);
        box->button(QMessageBox::Ok)->click();
    });
    prompter.showMessage(u"提示"_s, u"新建组完成,请确认."_s, Prompter::Icon::Information);
    EXPECT_TRUE(seen);
}

TEST(WidgetPrompterBoxes, LongMessagesScrollInABoxNoTallerThanTheScreen)
{
    WidgetPrompter prompter;
    const QString fifty = badLines(50);
    bool seen = false;
    onModalBox([&](QWidget* box) {
        seen = true;
        EXPECT_EQ(box->objectName(), u"longMessageBox"_s);
        EXPECT_EQ(box->windowTitle(), u"提示"_s);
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
    seen = false;
    onModalBox([&](QWidget* box) {
        seen = true;
        EXPECT_LE(box->height(), box->screen()->availableGeometry().height());
        auto* text = box->findChild<QPlainTextEdit*>(u"longMessageText"_s);
        ASSERT_NE(text, nullptr);
        EXPECT_LE(text->document()->blockCount(), WidgetPrompter::kShownLines + 1);
        EXPECT_TRUE(text->toPlainText().startsWith(huge.left(200)));
        EXPECT_TRUE(text->toPlainText().endsWith(u"(另有 98001 行没有显示,点“复制全部”可复制全部内容)"_s));
        box->findChild<QPushButton*>(u"copyAll"_s)->click();
        EXPECT_TRUE(box->isVisible()); // copying leaves the box open
        QTest::keyClick(box, Qt::Key_Escape);
    });
    prompter.showMessage(u"提示"_s, huge, Prompter::Icon::Warning);
    EXPECT_TRUE(seen);
    EXPECT_EQ(QApplication::clipboard()->text(), huge);
}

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
                EXPECT_EQ(no->isDefault(), defaultNo);
                EXPECT_EQ(yes->isDefault(), !defaultNo);
                (defaultNo ? no : yes)->click(); // what Enter would press
            });
            const bool answer = defaultNo
                                    ? prompter.askYesNoDefaultNo(u"提示"_s, text, Prompter::Icon::Question)
                                    : prompter.askYesNo(u"提示"_s, text, Prompter::Icon::Question);
            EXPECT_TRUE(seen);
            EXPECT_EQ(answer, !defaultNo) << text.size();
        }
    }
    // Escape on a long question answers No.
    onModalBox([](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_FALSE(prompter.askYesNo(u"提示"_s, badLines(30), Prompter::Icon::Question));
}

TEST(WidgetPrompterBoxes, APathThatCannotBeOpenedComesWithACopyButton)
{
    WidgetPrompter prompter;
    QApplication::clipboard()->setText(u"before"_s);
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
        EXPECT_EQ(QApplication::clipboard()->text(), path);
        box->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    prompter.showMessageWithCopy(u"提示"_s, u"无法打开文件位置:"_s + path, path, Prompter::Icon::Warning);
    EXPECT_TRUE(checked);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(Translations, QtTextsAreChineseWithOrWithoutQtsOwnFiles)
{
    const QLocale before;
    QTemporaryDir empty;
    EXPECT_FALSE(installChineseTranslations(empty.path()));
    // The Chinese locale for numbers, sizes and dates, whatever the machine's is.
    EXPECT_EQ(QLocale().name(), u"zh_CN"_s);
    EXPECT_EQ(QLocale().toString(QDate(2013, 3, 1), QLocale::LongFormat), u"2013年3月1日星期五"_s);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), u"确定"_s);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"取消"_s);
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), u"查找范围:"_s);
    QMessageBox box(QMessageBox::Question, u"提示"_s, u"?"_s, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), u"是(&Y)"_s);
    EXPECT_EQ(box.button(QMessageBox::No)->text(), u"否(&N)"_s);

    // Qt's own Chinese files (Debian's qt6-translations-l10n) come first where installed.
    EXPECT_TRUE(installChineseTranslations());
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), u"查找范围："_s);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), u"确定"_s);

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
    ASSERT_TRUE(installChineseTranslations());
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"旧数据包"_s));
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
        EXPECT_TRUE(qmtest::waitUntil([&] {
            const QModelIndex root = details->rootIndex();
            for (int row = 0; row < model->rowCount(root); ++row) {
                if (model->index(row, 0, root).data().toString() == u"旧数据包"_s)
                    line = model->index(row, 0, root);
            }
            return line.isValid();
        }));
        if (line.isValid()) {
            EXPECT_EQ(line.siblingAtColumn(2).data().toString(), u"文件夹"_s);
            EXPECT_EQ(line.siblingAtColumn(3).data().toString(),
                      QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat));
        }
        checked = true;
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
