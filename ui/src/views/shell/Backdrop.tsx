// The two fixed background layers of every main-window screen.
export function Backdrop() {
  return (
    <>
      <div className="bg-gradient" aria-hidden="true" />
      <div className="bg-noise" aria-hidden="true" />
    </>
  );
}
