#pragma once

#include <QChar>
#include <QString>
#include <optional>

namespace corvane {

// The label of the volume behind a drive letter, or nothing when the query fails.
class VolumeLabels
{
public:
    virtual ~VolumeLabels() = default;
    virtual std::optional<QString> label(QChar driveLetter) = 0;
};

} // namespace corvane
