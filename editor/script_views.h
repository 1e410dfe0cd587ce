// The editor views of the two script languages: the formatter-aware view
// with a VBScript or a JScript formatter attached, so their text is coloured.
#pragma once

#include "editor/views.h"

class ZQ_EDITOR_API CZQVBScriptEditView : public CZQEditView {
  Q_OBJECT
 public:
  explicit CZQVBScriptEditView(QWidget* parent = nullptr) : CZQEditView(parent) {}
  void AllocFormater() override;
};

class ZQ_EDITOR_API CZQJScriptEditView : public CZQEditView {
  Q_OBJECT
 public:
  explicit CZQJScriptEditView(QWidget* parent = nullptr) : CZQEditView(parent) {}
  void AllocFormater() override;
};
