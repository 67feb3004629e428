import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";

export function Section({ label, children }: { label: string; children: ReactNode }) {
  return (
    <section className="settings-section">
      <h2 className="settings-section-label">{label}</h2>
      <div className="settings-group">{children}</div>
    </section>
  );
}

// A setting row; with onClick the whole row is the control.
export function Row({ id, Icon, label, description, onClick, highlighted = false, sub = false, children }: {
  id?: string;
  Icon?: LucideIcon;
  label: string;
  description?: ReactNode;
  onClick?: () => void;
  highlighted?: boolean;
  sub?: boolean;
  children?: ReactNode;
}) {
  const classes = ["settings-row", sub && "sub", onClick && "clickable", highlighted && "highlighted"];
  return (
    <div
      id={id}
      className={classes.filter(Boolean).join(" ")}
      onClick={onClick}
      role={onClick ? "button" : undefined}
      aria-label={onClick ? label : undefined}
    >
      <div className="settings-row-text">
        <div className="settings-row-label">
          {Icon && !sub && <Icon size={16} className="settings-row-icon" />}
          <span>{label}</span>
        </div>
        {description !== undefined && <div className="settings-row-description">{description}</div>}
      </div>
      {children !== undefined && <div className="settings-row-control">{children}</div>}
    </div>
  );
}

// A switch; without onToggle it only shows the state of its whole-row row.
export function Switch({ on, onToggle, label }: { on: boolean; onToggle?: () => void; label: string }) {
  const className = `switch${on ? " on" : ""}`;
  if (!onToggle) return <span className={className} role="switch" aria-checked={on} aria-label={label} />;
  return <button type="button" className={className} role="switch" aria-checked={on} aria-label={label} onClick={onToggle} />;
}

const thumbKeys = new Set(["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End", "PageUp", "PageDown"]);

// A value outside min..max shows at the nearest end, where moving the thumb to that end fires
// no change: letting go of the thumb, by pointer or key, chooses the value it shows.
export function SliderControl({ label, min, max, step, value, text, onChange, textClass = "" }: {
  label: string;
  min: number;
  max: number;
  step: number;
  value: number;
  text: string;
  onChange: (value: number) => void;
  textClass?: string;
}) {
  const chooseShown = (input: HTMLInputElement) => {
    const shown = Number(input.value);
    if (shown !== value) onChange(shown);
  };
  return (
    <div className="slider-control">
      <input
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        aria-label={label}
        onChange={(event) => onChange(Number(event.target.value))}
        onPointerUp={(event) => chooseShown(event.currentTarget)}
        onKeyUp={(event) => thumbKeys.has(event.key) && chooseShown(event.currentTarget)}
      />
      <span className={`slider-value ${textClass}`}>{text}</span>
    </div>
  );
}
