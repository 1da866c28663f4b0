#pragma once

#include <QString>
#include <QStringView>

namespace quelvane {

// Writes text with the backslash escapes \\, \n, \r and \t that the text formats share; `other`
// writes any other character that needs an escape in its format and says whether it did (it may
// take the characters after it as well, by moving i on).
template <typename Other>
void appendEscaped(QString& out, QStringView text, Other&& other)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        switch (text[i].unicode()) {
        case u'\\':
            out.append(QLatin1String("\\\\"));
            break;
        case u'\n':
            out.append(QLatin1String("\\n"));
            break;
        case u'\r':
            out.append(QLatin1String("\\r"));
            break;
        case u'\t':
            out.append(QLatin1String("\\t"));
            break;
        default:
            if (!other(out, text, i))
                out.append(text[i]);
        }
    }
}

} // namespace quelvane
