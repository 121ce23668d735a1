// A path in a box too narrow for it: the end, which names the folder, stays in sight and the start gives way
// to the ellipsis; the whole path is the tooltip.
export function PathText({ path, className, label }: { path: string; className: string; label?: string }) {
  return (
    <code className={`${className} shows-end`} title={path} aria-label={label}>
      <bdi>{path}</bdi>
    </code>
  );
}
