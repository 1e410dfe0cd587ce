// The Workspace dialog and the about box.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "platform/prompts.h"
#include "sheets/about_dialog.h"
#include "sheets/workspace_dialog.h"

namespace kvq::sheets {
namespace {

TEST(WorkspaceDialogTest, NonPositiveSizeReturnsToTheHeldValue) {
  // The dialog is not handed this object, so it has to exist before the first message it is meant
  // to record.
  platform::ScriptedPrompts prompts;
  CdlgWorkspace dialog(500, 2000);
  // Zero is the boundary case and -3 below is the negative one. Each edit falls back to its own
  // constructor value, 500 or 2000.
  dialog.CharEdit()->setText("0");
  dialog.OnLeaveEdit(dialog.CharEdit());
  EXPECT_EQ(dialog.CharEdit()->text(), "500");
  dialog.NumEdit()->setText("-3");
  dialog.OnLeaveEdit(dialog.NumEdit());
  EXPECT_EQ(dialog.NumEdit()->text(), "2000");
  // This one is an assertion because the lines below index both messages; with fewer than two they
  // would read past the end.
  ASSERT_EQ(prompts.messages().size(), 2u);
  EXPECT_EQ(prompts.messages()[0].title, "Invalid Workspace Value");
  EXPECT_EQ(prompts.messages()[0].text,
            "The character workspace value must be greater than zero.");
  EXPECT_EQ(prompts.messages()[0].icon, platform::Icon::None);
  EXPECT_EQ(prompts.messages()[1].text, "The numeric workspace value must be greater than zero.");
}

TEST(WorkspaceDialogTest, DefaultsAndOk) {
  platform::ScriptedPrompts prompts;
  // The starting values differ from the defaults 500 and 2000, so the checks after the clicks can
  // pass only if the buttons changed the text.
  CdlgWorkspace dialog(700, 3000);
  dialog.findChild<QPushButton*>("1011")->click();
  EXPECT_EQ(dialog.CharEdit()->text(), "500");
  dialog.findChild<QPushButton*>("1012")->click();
  EXPECT_EQ(dialog.NumEdit()->text(), "2000");
  dialog.CharEdit()->setText("12x");
  EXPECT_FALSE(dialog.PressOK());
  // The count is cumulative: each refused OK adds one message, so the next refusal brings it to 2.
  EXPECT_EQ(prompts.messages().size(), 1u);
  // A sign must be followed by digits.
  dialog.CharEdit()->setText("+-640");
  EXPECT_FALSE(dialog.PressOK());
  EXPECT_EQ(prompts.messages().size(), 2u);
  dialog.CharEdit()->setText("640");
  EXPECT_TRUE(dialog.PressOK());
  EXPECT_EQ(dialog.CharWS(), 640);
  // The numeric value comes from the default button pressed earlier, not from the 3000 passed to
  // the constructor.
  EXPECT_EQ(dialog.NumWS(), 2000);
}

class FixedVersionAbout : public CAboutBaseDlg {
 public:
  FixedVersionAbout(AboutVersion v) : CAboutBaseDlg(101, "About Kavro-QX"), v_(v) {}

 protected:
  // Replaces the lookup of the version record, so the expected texts depend only on the test's
  // values. A virtual call made in the base constructor would not reach this override, and v_ is
  // not yet set then; the record can be read only once the object is complete.
  AboutVersion ReadVersion() const override { return v_; }

 private:
  AboutVersion v_;
};

TEST(AboutBoxTest, ShowsTheVersionRecord) {
  AboutVersion v;
  v.companyName = "Our Company";
  v.legalCopyright = "Copyright";
  v.fileDescription = "Kavro-QX";
  v.buildMonth = "March";
  v.buildYear = 2001;
  v.product[0] = 1;
  v.product[1] = 2;
  v.product[2] = 3;
  v.product[3] = 4;
  FixedVersionAbout about(v);
  // Called directly, so the texts are filled in without showing the dialog.
  about.OnInitDialog();
  EXPECT_EQ(about.windowTitle(), "About Kavro-QX");
  EXPECT_EQ(about.Text(CAboutBaseDlg::IDC_BUILD), "March 2001");
  EXPECT_EQ(about.Text(CAboutBaseDlg::IDC_VERSION), "Version: 1.2.3.4");
  EXPECT_EQ(about.Text(CAboutBaseDlg::IDC_COMPANY), "Our Company");
  EXPECT_EQ(about.Text(CAboutBaseDlg::IDC_BLANK), "");
  // For the links only the scheme is checked, so the rest of each address can change without
  // breaking the test.
  EXPECT_TRUE(about.Link(CAboutBaseDlg::IDC_WWW)->GetURL().startsWith("http:"));
  EXPECT_TRUE(about.Link(CAboutBaseDlg::IDC_SUPPORT)->GetURL().startsWith("mailto:"));
  EXPECT_TRUE(about.Link(CAboutBaseDlg::IDC_INFO)->GetURL().startsWith("mailto:"));
}

TEST(AboutBoxTest, UnreadableRecordShowsMinusOnes) {
  FixedVersionAbout about(AboutVersion{});
  about.OnInitDialog();
  EXPECT_EQ(about.Text(CAboutBaseDlg::IDC_VERSION), "Version: -1.-1.-1.-1");
  // An empty month, the separating blank and year 0 give " 0".
  EXPECT_EQ(about.Text(CAboutBaseDlg::IDC_BUILD), " 0");
  EXPECT_EQ(about.Text(CAboutBaseDlg::IDC_DESCRIPTION), "");
}

TEST(AboutBoxTest, HyperlinkColoursAndErrorTexts) {
  CHyperLink link;
  link.SetURL("http://www.example.com");
  EXPECT_EQ(link.text(), "http://www.example.com");
  EXPECT_EQ(link.CurrentColor(), CHyperLink::kLinkColor);
  EXPECT_EQ(CHyperLink::ErrorText(2), "The specified file was not found.");
  // A code without a text of its own gets the fallback, which carries the number: 99 appears in
  // the brackets.
  EXPECT_EQ(CHyperLink::ErrorText(99), "Unknown Error (99) occurred.");
  platform::ScriptedPrompts prompts;
  link.ReportError(31);
  ASSERT_EQ(prompts.messages().size(), 1u);
  // The message is a fixed first line, a blank line, then the text for the code.
  EXPECT_EQ(prompts.messages()[0].text,
            "Unable to open hyperlink:\n\nThere is no application associated\nwith the given "
            "filename extension.");
  EXPECT_EQ(prompts.messages()[0].icon, platform::Icon::Warning);
}

}  // namespace
}  // namespace kvq::sheets
