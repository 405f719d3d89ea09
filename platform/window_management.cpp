#include "platform/window_management.h"

#include "base/errors.h"

#include <QVBoxLayout>

namespace melorun {

void WidgetWindowManagement::setRootView(QWidget* root)
{
    if (!m_window)
        throw StateError(QStringLiteral("the window is gone"));
    auto* layout = qobject_cast<QVBoxLayout*>(m_window->layout());
    if (!layout) {
        delete m_window->layout();
        layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget(); old && old != root)
        {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    layout->addWidget(root);
    root->show();
    root->setFocus();
}

} // namespace melorun
