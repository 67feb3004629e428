import type { ReactNode } from "react";

export function ViewHeader({ className = "", children }: { className?: string; children: ReactNode }) {
  return <header className={`view-header ${className}`}>{children}</header>;
}
