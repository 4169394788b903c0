/*
 * Paints a model's rows as single lines of equal height, with the scroll bar counting rows, not
 * pixels. Inserted rows, a reset, a new row height and a resize all go through update_range(),
 * which sets the bar's range and asks for a repaint. paintEvent() then reads rows from the model,
 * starting at the bar's value.
 */
#include "ui/log_view.h"

#include <QAbstractItemModel>
#include <QPainter>
#include <QScrollBar>

namespace qvt {

LogView::LogView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
}

void LogView::set_model(QAbstractItemModel *model)
{
    // Without this the old model's inserts would go on moving the bar.
    if (model_)
        model_->disconnect(this);
    model_ = model;
    if (model_) {
        connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { update_range(true); });
        connect(model_, &QAbstractItemModel::modelReset, this, [this] { update_range(true); });
    }
    update_range(true);
}

void LogView::set_item_height(int height)
{
    // Never below 1, as visible_rows() divides by it.
    item_height_ = std::max(1, height);
    update_range(false);
}

int LogView::visible_rows() const { return std::max(1, viewport()->height() / item_height_); }

int LogView::top_row() const { return verticalScrollBar()->value(); }

void LogView::update_range(bool follow_newest)
{
    const int rows = model_ ? model_->rowCount() : 0;
    QScrollBar *bar = verticalScrollBar();
    // With 100 rows and 7 in sight the range is 0 to 93, so the maximum puts the newest row at the
    // foot.
    bar->setRange(0, std::max(0, rows - visible_rows()));
    bar->setPageStep(visible_rows());
    if (follow_newest)
        bar->setValue(bar->maximum());
    viewport()->update();
}

void LogView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    update_range(false);
}

void LogView::paintEvent(QPaintEvent *)
{
    if (!model_)
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const int rows = model_->rowCount();
    const int first = top_row();
    const int width = viewport()->width() - 4;
    // Runs until y passes the viewport's foot, so a row that fits only in part is painted too.
    for (int row = first, y = 0; row < rows && y < viewport()->height(); ++row, y += item_height_) {
        const QString text = model_->data(model_->index(row, 0), Qt::DisplayRole).toString();
        painter.drawText(QRect(2, y, width, item_height_), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
}

} // namespace qvt
