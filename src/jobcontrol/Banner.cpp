/*
 * Composes the banner and build information as CP852 text and shows them through the job's
 * display, converted to the job's letter standard by ShowLine. The model line is built up in a
 * buffer that AddBannerItem shows when it is full or gets an empty item.
 */
#include <vartoki/jobcontrol/DriverSteps.h>
#include <vartoki/jobstate/JobContext.h>

namespace vartoki {

namespace {

// The implementer's notice in the banner's second line.
constexpr const char* BannerNotice = "- wersja dla systemu Linux";
constexpr const char* ModelLineStart = " > wersja do kas SHARP ";
constexpr const char* ModelItem = "ER-A457P/";
constexpr std::size_t ModelContinuationIndent = 21;

TShortStr FrameLine(char c)
{
    TShortStr line(" ");
    for (std::size_t i = 0; i < BannerWidth; ++i)
        line += c;
    return line;
}

} // namespace

void ShowLine(TJobContext& job, const TShortStr& cp852)
{
    job.DisplayLine(job.FromLatin2Chars(cp852));
}

void AddBannerItem(TJobContext& job, TShortStr& line, const TShortStr& item)
{
    // The sum must stay below 78 to leave room for the closing part. An empty item never passes,
    // so it closes the line.
    if (line.Length() + item.Length() < BannerWidth && !item.Empty()) {
        line += item;
        return;
    }
    // Drops the "/" that ends the last item: 23 + 9 = 32 characters become 31, are padded to 78,
    // and "<" makes 79, the width of a frame line.
    if (!line.Empty()) line.SetLength(line.Length() - 1);
    while (line.Length() < BannerWidth)
        line += ' ';
    line += '<';
    ShowLine(job, line);
    line = " >";
    // 2 + 21 = 23 columns, the length of ModelLineStart, so continued items line up.
    for (std::size_t i = 0; i < ModelContinuationIndent; ++i)
        line += ' ';
    line += item;
}

void ShowBanner(TJobContext& job)
{
    TShortStr frame = FrameLine('=');
    job.DisplayLine(frame);
    TShortStr title(" >> ");
    title.Append(ProgramName);
    title.Append(" wer. ");
    title.Append(ProgramVersion);
    title += ' ';
    title.Append(BannerNotice);
    title.Append(" <<");
    ShowLine(job, title);
    job.DisplayLine(frame);
    TShortStr model(ModelLineStart);
    AddBannerItem(job, model, ModelItem);
    // Only flushes the line; the new one started in model is not shown.
    AddBannerItem(job, model, TShortStr());
    job.DisplayLine(FrameLine('-'));
}

void ShowBuildInfo(TJobContext& job)
{
    ShowBanner(job);
    ShowLine(job, TShortStr(" Kompilacja   ") + BuildStamp);
}

} // namespace vartoki
