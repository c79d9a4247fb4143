#pragma once

// The description of an item with its pictures as local copies: every
// address of a src attribute and of a background attribute starting with
// "http://" is fetched into the description folder, and the description
// points at the copy. Links can be made inert: "<a" elements become "<div".

#include "download/picture_types.h"

#include <QString>

namespace qm {

struct LocalDescription
{
    QString description; // with the local references and HTML blanks as blanks
    PictureList pictures;
};

// The pictures of the description and the description pointing at their
// copies in folder. An address is fetched once per item, whatever its case;
// one whose file name is unusable (descriptionPictureName is empty) stays as
// it is.
LocalDescription localizeDescription(const QString& description, const QString& folder);

} // namespace qm
