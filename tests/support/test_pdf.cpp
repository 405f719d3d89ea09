/*
 * Builds a small PDF in memory with libharu and returns its bytes, or an empty array when the
 * document cannot be created or saved.
 */
#include "support/test_pdf.h"

#include <hpdf.h>

namespace melorun::test {

QByteArray makeTestPdf(const QList<QSizeF>& pageSizes)
{
    HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
    if (!pdf)
        return {};
    for (const QSizeF& size : pageSizes) {
        HPDF_Page page = HPDF_AddPage(pdf);
        HPDF_Page_SetWidth(page, HPDF_REAL(size.width()));
        HPDF_Page_SetHeight(page, HPDF_REAL(size.height()));
        HPDF_Page_SetRGBFill(page, 0, 0, 0);
        // PDF coordinates start at the bottom left, so the upper half begins at height / 2: a
        // 600x800 page gets a 300x400 box at (0, 400).
        HPDF_Page_Rectangle(page, 0, HPDF_REAL(size.height() / 2), HPDF_REAL(size.width() / 2),
                            HPDF_REAL(size.height() / 2));
        HPDF_Page_Fill(page);
    }
    QByteArray bytes;
    if (HPDF_SaveToStream(pdf) == HPDF_OK) {
        HPDF_UINT32 size = HPDF_GetStreamSize(pdf);
        bytes.resize(qsizetype(size));
        // Takes the buffer's size in and puts the number of bytes read back into it, which the
        // second resize trims to.
        HPDF_ReadFromStream(pdf, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
        bytes.resize(qsizetype(size));
    }
    HPDF_Free(pdf);
    return bytes;
}

} // namespace melorun::test
