#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "kit/view/iview.h"

class UILabel;
struct UIAttributedString;

// A kit view showing text through a wrapping UILabel (its content widget).
// Tag name "label". The label takes the inherited font, colour and alignment
// of its style; an automatic size follows the measured text.
class ILabel : public IView {
    Q_OBJECT
public:
    explicit ILabel(QWidget* host = nullptr);

    // A new label showing text.
    static std::unique_ptr<ILabel> labelWithText(const QString& text);

    UILabel* label() const { return label_; }
    QString text() const;
    void setText(const QString& text);
    std::optional<UIAttributedString> attributedText() const;
    void setAttributedText(const std::optional<UIAttributedString>& text);

    void layout() override;

    // The font every label starts with: the system font at the normal size.
    static QFont sharedFont();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    UILabel* label_ = nullptr;
};
