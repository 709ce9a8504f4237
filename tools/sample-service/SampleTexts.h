#pragma once
// The written texts of the sample catalogue, before they are cut into pages.

namespace SampleTexts {

struct TSource {
  const char *Id;  // nullptr: derived from the title
  const char *Title;
  const char *TypeTag;
  const char *Synopsis;
  const char *UpDateTime;
  int DownCount;
  int PageCount;     // the body is spread over this many pages, breaking between sentences
  bool BoilerPlate;  // the first page opens with the mobile site's tip sentence
  // Paragraphs separated by an empty line; a single line break stays a line break inside
  // its paragraph. Plain text: the page markup escapes what needs escaping.
  const char *Body;
};

extern const TSource Sources[];
extern const int SourceCount;

}  // namespace SampleTexts
