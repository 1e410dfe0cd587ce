// The library's Find, Replace and Script Editor Options dialogs. Each control
// carries its resource id as its object name, so tests and hosts find it.
#pragma once

#include "editor/edit_ctrl.h"
#include "editor/editor_api.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace zq {
// The first 20 colours of the system's default palette, as the options
// dialog offers them.
inline constexpr COLORREF kPalette20[20] = {
    ZQ_RGB(0, 0, 0),       ZQ_RGB(128, 0, 0),     ZQ_RGB(0, 128, 0),     ZQ_RGB(128, 128, 0),
    ZQ_RGB(0, 0, 128),     ZQ_RGB(128, 0, 128),   ZQ_RGB(0, 128, 128),   ZQ_RGB(192, 192, 192),
    ZQ_RGB(192, 220, 192), ZQ_RGB(166, 202, 240), ZQ_RGB(255, 251, 240), ZQ_RGB(160, 160, 164),
    ZQ_RGB(128, 128, 128), ZQ_RGB(255, 0, 0),     ZQ_RGB(0, 255, 0),     ZQ_RGB(255, 255, 0),
    ZQ_RGB(0, 0, 255),     ZQ_RGB(255, 0, 255),   ZQ_RGB(0, 255, 255),   ZQ_RGB(255, 255, 255),
};
// Index of the palette colour nearest to a colour (smallest sum of squared
// differences; the first of equal distances wins).
ZQ_EDITOR_API int NearestPaletteIndex(COLORREF colour);
// A dialog's control by resource id.
template <class T>
T* Control(QWidget& dialog, unsigned id) {
  return dialog.findChild<T*>(QString::number(id));
}
}  // namespace zq

class ZQ_EDITOR_API CZQFindDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CZQFindDlg(QWidget* parent = nullptr);
  QString m_strFind;
  int m_bMatchCase = 0;
  int m_bWholeWord = 0;
  int m_bRegExp = 0;
  int m_nDirection = 1;  // 0 up, 1 down

  // Presses one of the dialog's buttons (28204, 28205, or 2 for Cancel).
  void PressButton(unsigned id);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void ToControls();
  void FromControls();
  QComboBox* m_find;
  QCheckBox* m_word;
  QCheckBox* m_case;
  QCheckBox* m_regexp;
  QRadioButton* m_up;
  QRadioButton* m_down;
  bool m_filled = false;
};

class ZQ_EDITOR_API CZQReplaceDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CZQReplaceDlg(QWidget* parent = nullptr);
  QString m_strFind;
  QString m_strReplace;
  int m_bMatchCase = 0;
  int m_bWholeWord = 0;
  int m_bRegExp = 0;
  int m_nScope = 0;  // 0 whole file, 1 selection
  int m_bSelectionAllowed = 0;

  // Fills the controls from the members (done when the dialog is shown).
  void InitDialog();
  // Presses one of the dialog's buttons: takes the controls' values, updates
  // the histories and sends the find message to the control. Answers the
  // control's answer.
  long PressButton(unsigned id);
  // Which button is the default now (0: none).
  unsigned DefaultButton() const;
  void SetButtons(unsigned defaultId);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void FromControls();
  QComboBox* m_find;
  QComboBox* m_replace;
  QCheckBox* m_word;
  QCheckBox* m_case;
  QCheckBox* m_regexp;
  QRadioButton* m_whole;
  QRadioButton* m_selection;
  QPushButton* m_btnFindNext;
  QPushButton* m_btnReplace;
  QPushButton* m_btnReplaceAll;
  QPushButton* m_btnCancel;
  bool m_initialised = false;
};

class ZQ_EDITOR_API CZQEditorOptionsDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CZQEditorOptionsDlg(QWidget* parent = nullptr);
  int m_bAutoIndent = 1;
  int m_bKeywordCase = 1;
  int m_bSyntaxColoring = 1;
  int m_nTabWidth = 4;
  QString m_fontFace;
  int m_nFontHeight = 0;
  CZQEditCtrl::ZQSYMBOLCLR m_colors[CZQEditCtrl::kCategories];

  void InitDialog();
  void SelectCategory(int index);
  void ChooseColor(int paletteIndex);
  void OnFont();
  // The text of the font label.
  QString FontLabel() const;
  // OK: takes the values; false (the dialog stays open) when the tab width
  // lies outside 1 to 20.
  bool TryAccept();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QSpinBox* m_tab;
  QCheckBox* m_auto;
  QCheckBox* m_syntax;
  QCheckBox* m_case;
  QListWidget* m_categories;
  QComboBox* m_colorList;
  QCheckBox* m_bold;
  QCheckBox* m_italic;
  QLabel* m_fontLabel;
  int m_category = 0;
  bool m_initialised = false;
};
