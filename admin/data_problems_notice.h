#pragma once

// The message that tells the operator which data files were found damaged and
// what the kiosk did about each, and which of the kiosk's own changes (income,
// a pairing, song numbers) the disk did not take; shown until dismissed.

#include <QCoro/QCoroTask>
#include <QList>

#include "admin/admin_controls.h"
#include "base/data_file.h"

class QLabel;

namespace melorun {

class AdminClient;

// A card that follows the kiosk's snapshot: shown while it lists data
// problems, hidden when there are none. "Dismiss" asks the kiosk to forget them.
class DataProblemsNotice : public AdminCard {
    Q_OBJECT
public:
    explicit DataProblemsNotice(AdminClient& client, QWidget* parent = nullptr);

    // One line per problem: "<file>: <what was done or not saved>."
    QStringList lines() const;
    QCoro::Task<void> dismiss();

private:
    void showProblems(const QList<DataProblem>& problems);

    AdminClient& m_client;
    QLabel* m_text;
    AdminActionButton* m_dismiss;
    QList<DataProblem> m_problems;
};

} // namespace melorun
