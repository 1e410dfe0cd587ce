// The about box: the program's description, version, build month and year,
// copyright, special build and company from the program's version record,
// and three links that open in the user's browser or mail program.
#pragma once

#include <QColor>
#include <QDialog>
#include <QLabel>
#include <QString>
#include <map>

class QTimer;

namespace kvq::sheets {

// A static text that behaves like a web link: blue, red and underlined under
// the mouse, purple once visited; a click opens its target.
class CHyperLink : public QLabel {
  Q_OBJECT

 public:
  explicit CHyperLink(QWidget* parent = nullptr);

  void SetURL(const QString& target);
  QString GetURL() const { return target_; }
  bool IsVisited() const { return visited_; }
  bool IsHovering() const { return hovering_; }
  QColor CurrentColor() const;

  // Opens the target; a target that cannot be opened beeps, is reported in a
  // box and gives false.
  static bool GotoURL(const QString& target, QWidget* owner);
  // The warning box of a link that could not be opened.
  static QString ErrorText(int code);
  void ReportError(int code);
  // What a click does.
  void Click();
  // The hover timer's step: the mouse has left when it is outside.
  void CheckHover(const QPoint& global_mouse);

  static inline const QColor kLinkColor{0, 0, 238};
  static inline const QColor kVisitedColor{85, 26, 139};
  static inline const QColor kHoverColor{255, 0, 0};

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;

 private:
  void restyle();
  // The mouse is over the link: hover colour, and the timer watches for it
  // to leave.
  void startHover();
  QString target_;
  bool hovering_ = false;
  bool visited_ = false;
  QTimer* timer_;
};

// The version record of the program, as the about box shows it.
struct AboutVersion {
  QString companyName, legalCopyright, fileDescription, specialBuild;
  int product[4] = {-1, -1, -1, -1};
  QString buildMonth;
  int buildYear = 0;
};

class CAboutBaseDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int IDC_COPYRIGHT = 1007, IDC_BLANK = 1011, IDC_DESCRIPTION = 1009,
                       IDC_BUILD = 1014, IDC_VERSION = 1013, IDC_SPECIAL = 1015,
                       IDC_COMPANY = 1020, IDC_WWW = 1001, IDC_SUPPORT = 1002, IDC_INFO = 1003;

  CAboutBaseDlg(int resource_id, const QString& caption, QWidget* parent = nullptr);

  int DoModal();
  // Reads the version record and fills the texts (the dialog's start).
  void OnInitDialog();
  QString Text(int control_id) const;
  CHyperLink* Link(int control_id) const;

 protected:
  // The version record of the program; a record that cannot be read leaves
  // the texts empty and the version numbers -1.
  virtual AboutVersion ReadVersion() const;

 private:
  int resource_id_;
  QString caption_;
  std::map<int, QLabel*> texts_;
};

class CAboutDlg : public CAboutBaseDlg {
  Q_OBJECT

 public:
  explicit CAboutDlg(const QString& caption, QWidget* parent = nullptr)
      : CAboutBaseDlg(101, caption, parent) {}
};

}  // namespace kvq::sheets
