// The image source for the church's stored logo path. The page's policy
// admits no file: images, so a local path becomes an address of the asset:
// scheme, which the window serves only from the data folder's logos folder.
export function logoImageSource(logoPath: string | null | undefined): string {
  const path = (logoPath ?? "").trim();
  if (path === "") return "";
  if (path.startsWith("data:") || path.startsWith("http://") || path.startsWith("https://")) return path;
  let local = path;
  if (path.startsWith("file://")) {
    try {
      local = decodeURIComponent(new URL(path).pathname);
    } catch {
      return "";
    }
  }
  return `asset://localhost/${encodeURIComponent(local)}`;
}
